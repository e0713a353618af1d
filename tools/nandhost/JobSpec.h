// A job as its file describes it, every value checked: the image, the host
// parameters, the sockets with their devices' faults, the FPGA, the host's answer to
// failure reports and the job steps.
#pragma once

#include "sim/JobRunner.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nandhost {

// The device every socket holds.
constexpr std::uint32_t kBlocks = 2048;
constexpr std::uint32_t kPagesPerBlock = 64;
constexpr std::uint32_t kMainBytes = 2048;
constexpr std::uint32_t kSpareBytes = 128;
constexpr std::uint32_t kPageBytes = kMainBytes + kSpareBytes;
constexpr std::uint64_t kBlockBytes = std::uint64_t(kPagesPerBlock) * kPageBytes;
constexpr unsigned kSockets = 4;

enum class ImageLayout {
    PageSpare, // pages as the host stores them: 2048 main bytes, then 128 spare bytes
    Main,      // 2048-byte pages; the host fills each page's spare bytes with 0xFF
};

// The layout's name in job files, reports and on the command line.
inline const char* LayoutName(ImageLayout layout) {
    return layout == ImageLayout::Main ? "main" : "page+spare";
}

enum class MisCompareAnswer {
    Continue, // go on with every socket
    Fail,     // answer 0: the step ends with its failure code
    TakeOut,  // go on, the failing sockets taken out of the job
};

struct ProgramFailSpec {
    std::uint32_t block = 0;
    std::optional<std::uint32_t> page; // none: every page of the block
};

struct BitFlipSpec {
    std::uint32_t block = 0;
    std::uint32_t page = 0;
    std::uint32_t byte = 0; // within the page, spare bytes from 2048 on
    std::uint8_t mask = 0;  // the bits inverted on every read
};

struct GrowsBadSpec {
    std::uint32_t block = 0;
    // Program and erase operations on the block are counted from 1; this one and
    // every later one fail.
    std::uint32_t fromOperation = 2;
};

// Bytes of one page set as the factory left them, before the job starts.
struct PresetSpec {
    std::uint32_t block = 0;
    std::uint32_t page = 0;
    std::uint32_t byte = 0; // the first byte within the page, spare bytes from 2048 on
    std::vector<std::uint8_t> bytes;
};

struct SocketSpec {
    bool present = false;
    // A dump the device starts with (pages from block 0, each with its spare bytes),
    // resolved against the job file's folder; pages past its end start erased.
    std::optional<std::filesystem::path> contents;
    std::vector<std::uint32_t> badBlocks; // factory bad blocks
    std::vector<ProgramFailSpec> programFail;
    std::vector<std::uint32_t> eraseFail;
    std::vector<BitFlipSpec> bitFlips;
    std::vector<GrowsBadSpec> growsBad;
    bool wrongId = false;
    std::vector<PresetSpec> preset; // in the file's order, applied after the factory marks
};

struct ParameterSpec {
    std::string name;
    bool isText = false;
    std::uint32_t value = 0;
    std::string text;
};

struct JobSpec {
    std::filesystem::path jobFile;              // as named on the command line
    std::string jobName;                        // the job file's name without its extension
    std::optional<std::filesystem::path> image; // resolved against the job file's folder
    ImageLayout layout = ImageLayout::PageSpare;
    std::vector<sim::JobRunner::Step> steps; // Initialize is not listed: it always comes first
    std::uint32_t windowBlocks = 64;
    std::uint32_t dumpFirst = 0;
    std::uint32_t dumpLast = kBlocks - 1;
    unsigned readSocket = 0;               // host socket number 1-4; 0 until the file is read
    std::vector<ParameterSpec> parameters; // in the file's order
    std::optional<std::uint16_t> fpgaVersion;
    std::optional<std::uint8_t> fpgaRevision;
    MisCompareAnswer answer = MisCompareAnswer::TakeOut;
    // Program and verify windows handed as mass-storage streams, when the module can stream.
    bool streamWindows = false;
    std::uint32_t workSpace = 16u << 20; // bytes of the host work space
    // The host memory request (counted from 1 over the whole job) that answers null; 0: none.
    std::uint32_t failMalloc = 0;
    std::array<SocketSpec, kSockets> sockets; // by host socket number - 1

    bool Reads() const;
    bool NeedsImage() const; // program, verify or read
    const SocketSpec& Socket(unsigned hostSocket) const { return sockets.at(hostSocket - 1); }
};

// The steps a job runs when its file names none.
std::vector<sim::JobRunner::Step> DefaultSteps();
// The job-file names of the steps ("powerup", ...); null for Initialize.
const char* StepKey(sim::JobRunner::Step step);

// Host socket number n (1-4) is socket index 4 - n of the programmer.
inline unsigned SocketIndex(unsigned hostSocket) {
    return kSockets - hostSocket;
}

} // namespace nandhost
