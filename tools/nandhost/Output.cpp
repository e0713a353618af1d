/*
 * Writes a run's reports, device dumps and read-back into one folder, and deletes the dumps and
 * read-back of an earlier run that this one does not replace. WriteOutputs leads: it checks and
 * creates the folder, then writes the files one after another. Faults the helpers detect become an
 * OutputError that names the path, and files written before it stay.
 */
#include "Output.h"

#include "sim/NandDevice.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace nandhost {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& p) {
    return "\"" + p.string() + "\"";
}

void WriteFile(const fs::path& file, const void* data, std::size_t size) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    if (!f)
        throw OutputError("cannot write " + Quoted(file) + ": " + std::strerror(errno));
    f.write(static_cast<const char*>(data), std::streamsize(size));
    // A failed write leaves the stream in its error state and close() flushes what is still
    // buffered, so the one test after it covers both, a disk that fills up included.
    f.close();
    if (!f)
        throw OutputError("cannot write " + Quoted(file));
}

void RemoveStale(const fs::path& file) {
    std::error_code ec;
    // A file that is not there is no error for remove(), so a first run passes.
    fs::remove(file, ec);
    if (ec)
        throw OutputError("cannot remove the earlier run's " + Quoted(file) + ": " + ec.message());
}

} // namespace

fs::path DefaultOutputDir(const JobSpec& job) {
    return job.jobFile.parent_path() / (job.jobName + ".out");
}

void CheckOutputDir(const fs::path& dir) {
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    // A path that does not exist passes; WriteOutputs creates it later.
    if (fs::exists(st) && !fs::is_directory(st))
        throw OutputError(Quoted(dir) + " exists and is not a folder");
}

void WriteDump(const sim::NandDevice& device, std::uint32_t firstBlock, std::uint32_t lastBlock,
               const fs::path& file) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    if (!f)
        throw OutputError("cannot write " + Quoted(file) + ": " + std::strerror(errno));
    const sim::NandGeometry& g = device.Geometry();
    // Both ends are included: blocks 4 to 6 give three blocks, one after another with nothing
    // between them.
    for (std::uint32_t b = firstBlock; b <= lastBlock; ++b) {
        for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            const std::vector<std::uint8_t> page = device.ReadPageBytes(b, p);
            f.write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
        }
    }
    f.close();
    if (!f)
        throw OutputError("cannot write " + Quoted(file));
}

void WriteOutputs(const fs::path& dir, const JobSpec& job, const JobOutcome& out, const JobRun& run,
                  const std::string& textReport, const std::string& jsonReport) {
    CheckOutputDir(dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw OutputError("cannot make the folder " + Quoted(dir) + ": " + ec.message());
    WriteFile(dir / "report.txt", textReport.data(), textReport.size());
    WriteFile(dir / "report.json", jsonReport.data(), jsonReport.size());
    // Sockets count from 1 in file names and in the job, while the programmer's devices are
    // reached through SocketIndex.
    for (unsigned n = 1; n <= kSockets; ++n) {
        const fs::path dump = dir / ("socket-" + std::to_string(n) + ".dump");
        if (job.Socket(n).present)
            WriteDump(run.Programmer().device(SocketIndex(n)), job.dumpFirst, job.dumpLast, dump);
        else
            RemoveStale(dump);
    }
    const fs::path readBack = dir / "readback.bin";
    if (out.readRan)
        WriteFile(readBack, out.readBack.data(), out.readBack.size());
    else
        RemoveStale(readBack);
}

} // namespace nandhost
