// Partition-scheme jobs for the command-line host: an image whose every page differs,
// the partition table as host parameters, and each socket's dump modelled from its bad
// blocks (each partition's data on that partition's good blocks, nothing elsewhere).
#pragma once

#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace partjob {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

inline constexpr std::size_t kMainBytes = 2048;
inline constexpr std::size_t kPageBytes = 2176;
inline constexpr std::size_t kPages = 64;
inline constexpr std::size_t kBlockBytes = kPages * kPageBytes;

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

// Device blocks first..last erased, bad blocks with the factory's marks (pages 0 and 1,
// spare byte 0), zero-filled ones zero in pages 0 and 1.
inline Bytes BlankDump(const std::set<std::uint32_t>& bad, const std::set<std::uint32_t>& zeroFilled,
                       std::uint32_t first, std::uint32_t last) {
    Bytes dump((last - first + 1) * kBlockBytes, 0xFF);
    for (std::uint32_t b = first; b <= last; ++b) {
        std::uint8_t* block = dump.data() + (b - first) * kBlockBytes;
        if (zeroFilled.count(b))
            std::fill_n(block, 2 * kPageBytes, 0x00);
        else if (bad.count(b))
            block[kMainBytes] = block[kPageBytes + kMainBytes] = 0x00;
    }
    return dump;
}

// Image block imageBlk as device block phys of a dump that starts at block first; nothing
// when phys lies outside the dump.
inline void PutImageBlock(Bytes& dump, std::uint32_t first, const Bytes& image, std::uint32_t imageBlk,
                          std::uint32_t phys) {
    if (phys < first || (phys - first + 1) * kBlockBytes > dump.size())
        return;
    std::copy_n(image.begin() + std::ptrdiff_t(imageBlk * kBlockBytes), kBlockBytes,
                dump.begin() + std::ptrdiff_t((phys - first) * kBlockBytes));
}

// The device blocks first..last of a socket: data block j of each partition (image block
// start + header + j) on the j-th good block at or after the partition's Start; bad
// blocks and zero-filled ones as BlankDump makes them; everything else erased.
inline Bytes ExpectedDump(const Bytes& image, const std::vector<Partition>& parts, std::uint32_t header,
                          const Socket& s, std::uint32_t first, std::uint32_t last) {
    Bytes dump = BlankDump(s.bad, s.zeroFilled, first, last);
    if (s.failed)
        return dump;
    for (const Partition& p : parts) {
        std::uint32_t phys = p.start;
        for (std::uint32_t j = 0; j < p.length; ++j, ++phys) {
            while (s.bad.count(phys))
                ++phys;
            PutImageBlock(dump, first, image, p.start + header + j, phys);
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

inline constexpr char kAllSteps[] =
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

class PartitionJobTest : public hosttest::NandhostJobTest {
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
};

} // namespace partjob
