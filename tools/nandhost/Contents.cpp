#include "Contents.h"

#include "JobFile.h"
#include "sim/NandDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace nandhost {

namespace {

constexpr std::uint64_t kDeviceBytes = std::uint64_t(kBlocks) * kBlockBytes;

// The device's words of an x8 die are its bytes.
std::vector<std::uint16_t> Words(const std::uint8_t* bytes, std::size_t count) {
    return std::vector<std::uint16_t>(bytes, bytes + count);
}

void LoadDump(const JobSpec& job, unsigned hostSocket, sim::NandDevice& device) {
    const std::filesystem::path& path = *job.Socket(hostSocket).contents;
    const std::string key = "socket." + std::to_string(hostSocket) + ".contents";
    // Appended rather than `"\"" + path.string()`: GCC 12 at -O3 takes that prepend for an
    // overlapping copy (-Wrestrict) and stops the optimised build.
    std::string name(1, '"');
    name += path.string();
    name += '"';
    auto fail = [&](const std::string& what) {
        throw JobError(job.jobFile.string() + ": " + key + ": " + what);
    };

    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        fail("cannot read " + name + ": no such file");
    if (std::filesystem::is_directory(status))
        fail("cannot read " + name + ": it is a folder");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        fail("cannot read " + name + ": " + ec.message());
    if (size > kDeviceBytes)
        fail(name + " holds " + std::to_string(size) + " bytes, more than the device (" +
             std::to_string(kDeviceBytes) + " bytes)");
    if (size % kPageBytes != 0)
        fail(name + " holds " + std::to_string(size) + " bytes, not a whole number of " +
             std::to_string(kPageBytes) + "-byte pages");

    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + name + ": " + std::strerror(errno));
    // Page by page: a device keeps only the pages that are not erased, and so does
    // this, however large the dump.
    std::vector<std::uint8_t> page(kPageBytes);
    const std::uint64_t pages = size / kPageBytes;
    for (std::uint64_t row = 0; row < pages; ++row) {
        in.read(reinterpret_cast<char*>(page.data()), std::streamsize(kPageBytes));
        if (std::uint64_t(in.gcount()) != kPageBytes)
            fail("cannot read " + name + ": it ended after " +
                 std::to_string(row * kPageBytes + std::uint64_t(in.gcount())) + " bytes");
        if (std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0xFF; }))
            continue;
        device.PresetPage(std::uint32_t(row / kPagesPerBlock), std::uint32_t(row % kPagesPerBlock),
                          Words(page.data(), page.size()));
    }
}

} // namespace

void LoadSocketContents(const JobSpec& job, unsigned hostSocket, sim::NandDevice& device) {
    const SocketSpec& s = job.Socket(hostSocket);
    if (s.contents) {
        LoadDump(job, hostSocket, device);
        // A dump carries whatever marks its pages hold, but the job's factory bad blocks
        // are the device's own (marked when it was built): marked again over the dump.
        for (std::uint32_t block : s.badBlocks)
            device.MarkFactoryBad(block);
    }
    for (const PresetSpec& p : s.preset)
        device.PresetPage(p.block, p.page, Words(p.bytes.data(), p.bytes.size()), p.byte);
}

} // namespace nandhost
