// The partition schemes' nandhost fixtures: an image whose every page differs, partition
// tables as job parameters, and each socket's dump as the placement must leave it.
#pragma once

#include "DumpBytes.h"
#include "NandhostJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace parttest {

using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

constexpr std::size_t kMainBytes = 2048;
constexpr std::size_t kPageBytes = 2176;
constexpr std::size_t kPages = 64;
constexpr std::size_t kBlockBytes = kPages * kPageBytes;

// Every page differs from every other; the spare bytes the schemes read marks from (0, 5
// and 53) stay erased, as an image for these schemes must leave them.
inline Bytes MakeImage(std::uint32_t blocks) {
    Bytes image(blocks * kBlockBytes);
    for (std::size_t off = 0; off < image.size(); ++off) {
        const std::size_t page = off / kPageBytes, col = off % kPageBytes;
        const bool markByte = col == kMainBytes || col == kMainBytes + 5 || col == kMainBytes + 53;
        image[off] = markByte ? 0xFF : std::uint8_t(page * 41 + col * 13 + (col >> 8) * 5 + 7);
    }
    return image;
}

struct Partition {
    std::uint32_t start, end, length;
};

// A socket as the test expects it: its factory bad blocks, the blocks its scheme fills
// with zeros, and whether it is failed at power-up (then nothing is written to it).
struct Socket {
    std::set<std::uint32_t> bad;
    std::set<std::uint32_t> zeroFilled;
    bool failed = false;
};

// The device blocks first..last of a socket: data block j of each partition (image block
// start + header + j) on the j-th good block at or after the partition's Start; bad
// blocks with the factory's marks (pages 0 and 1, spare byte 0), zero-filled ones zero in
// pages 0 and 1; everything else erased.
inline Bytes ExpectedDump(const Bytes& image, const std::vector<Partition>& parts, std::uint32_t header,
                          const Socket& s, std::uint32_t first, std::uint32_t last) {
    Bytes dump((last - first + 1) * kBlockBytes, 0xFF);
    auto block = [&](std::uint32_t b) { return dump.data() + (b - first) * kBlockBytes; };
    for (std::uint32_t b = first; b <= last; ++b) {
        if (s.zeroFilled.count(b))
            std::fill_n(block(b), 2 * kPageBytes, 0x00);
        else if (s.bad.count(b))
            block(b)[kMainBytes] = block(b)[kPageBytes + kMainBytes] = 0x00;
    }
    if (s.failed)
        return dump;
    for (const Partition& p : parts) {
        std::uint32_t phys = p.start;
        for (std::uint32_t j = 0; j < p.length; ++j, ++phys) {
            while (s.bad.count(phys))
                ++phys;
            if (phys >= first && phys <= last)
                std::copy_n(image.begin() + std::ptrdiff_t((p.start + header + j) * kBlockBytes), kBlockBytes,
                            block(phys));
        }
    }
    return dump;
}

inline std::string PartitionParams(const std::vector<Partition>& parts, unsigned count,
                                   unsigned firstNumber) {
    std::string out;
    for (unsigned p = 0; p < count; ++p) {
        const Partition part = p < parts.size() ? parts[p] : Partition{0xFFFFFFFF, 0xFFFFFFFF, 0};
        const std::string n = "\"QMP Partition " + std::to_string(p + firstNumber);
        out += n + " Start\" = " + std::to_string(part.start) + "\n" + n +
               " End\" = " + std::to_string(part.end) + "\n" + n +
               " Length\" = " + std::to_string(part.length) + "\n";
    }
    return out;
}

inline bool LogHas(const jsontest::Value& report, const std::string& text) {
    for (const std::string& line : report["event_log"].Strings())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

inline const char kAllSteps[] =
    "steps = [\"powerup\", \"idcheck\", \"erase\", \"blankcheck\", \"program\", \"verify\", "
    "\"read\", \"powerdown\"]\n";

// The two-partition demo job: socket 4 fits both partitions with its bad blocks, socket 3
// is short in the second. `params` adds host parameters, `socket1` keys of socket 1.
inline const std::vector<Partition> kDemoParts = {{0, 9, 8}, {10, 19, 8}};
constexpr std::uint32_t kDemoImageBlocks = 22, kDemoLastBlock = 23;
inline std::string DemoJob(unsigned scheme, const std::string& params = "", const std::string& socket1 = "") {
    return std::string("image = \"../img.bin\"\n") + kAllSteps +
           "dump_blocks = [0, 23]\nread_socket = 4\n"
           "[parameters]\n\"Bad block handling type\" = " +
           std::to_string(scheme) + "\n" + PartitionParams(kDemoParts, 16, 1) + params + "[socket.1]\n" +
           socket1 +
           "[socket.2]\nbad_blocks = [5]\n"
           "[socket.3]\nbad_blocks = [12, 13, 17]\n"
           "[socket.4]\nbad_blocks = [3, 12, 13]\n";
}
inline const Socket kDemoSockets[4] = {
    {}, {{5}, {}, false}, {{12, 13, 17}, {}, true}, {{3, 12, 13}, {}, false}};

class NandhostPartitionJobTest : public hosttest::NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }
    // The dumps of host sockets 1..present against the model; sockets[n - 1] is socket n.
    void ExpectDumps(const std::string& job, const Bytes& image, const std::vector<Partition>& parts,
                     std::uint32_t header, const Socket (&sockets)[4], std::uint32_t last,
                     unsigned present = 4) const {
        for (unsigned n = 1; n <= present; ++n)
            EXPECT_TRUE(SameBytes(Dump(job, n), ExpectedDump(image, parts, header, sockets[n - 1], 0, last)))
                << "socket " << n;
    }
    // The demo job run under `scheme`: the selection, socket 3 failed with `notEnough`, every
    // step done, the dumps exact. The image is written as img.bin.
    Job RunDemo(const std::string& name, unsigned scheme, const std::string& notEnough) {
        const Bytes image = MakeImage(kDemoImageBlocks);
        WriteBytes("img.bin", image);
        const Job j = RunJob(name, DemoJob(scheme));
        EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        EXPECT_EQ(j.report["selection"]["program"].S(), "0-7, 10-17");
        EXPECT_TRUE(LogHas(j.report, notEnough));
        const Strings results = {"pass", "pass", "fail", "pass"};
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << "socket " << n;
        for (const auto& step : j.report["steps"].items) {
            EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();
            EXPECT_EQ(step["code"].U(), 0u) << step["step"].S();
        }
        ExpectNoAddressErrors(j.report);
        ExpectDumps(name, image, kDemoParts, 0, kDemoSockets, kDemoLastBlock);
        return j;
    }
    static void ExpectNoAddressErrors(const jsontest::Value& report) {
        for (const auto& socket : report["sockets"].items) {
            if (socket.Has("address_errors")) {
                EXPECT_EQ(socket["address_errors"].U(), 0u) << "socket " << socket["socket"].U();
            }
        }
    }
};

} // namespace parttest
