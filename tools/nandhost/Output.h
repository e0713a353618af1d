// What a run leaves in its output folder: report.json, report.txt, socket-N.dump for
// every present socket and readback.bin when the job read. A dump holds the device's
// pages in block order, each page's 2048 main bytes followed by its 128 spare bytes
// (the layout `nanddump --oob` writes), for the job's dump blocks.
#pragma once

#include "JobRun.h"
#include "JobSpec.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace sim {
class NandDevice;
}

namespace nandhost {

// An output folder that cannot be written; what() names it and the fault.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Beside the job file: JOBNAME.out.
std::filesystem::path DefaultOutputDir(const JobSpec& job);
// Before the job runs: the folder, if it exists, is a folder. Throws OutputError.
void CheckOutputDir(const std::filesystem::path& dir);

void WriteDump(const sim::NandDevice& device, std::uint32_t firstBlock, std::uint32_t lastBlock,
               const std::filesystem::path& file);

// Creates the folder and writes every file of the run; files of an earlier run that
// this one does not write again (a socket now empty, a read-back) are removed.
// Throws OutputError.
void WriteOutputs(const std::filesystem::path& dir, const JobSpec& job, const JobOutcome& out,
                  const JobRun& run, const std::string& textReport, const std::string& jsonReport);

} // namespace nandhost
