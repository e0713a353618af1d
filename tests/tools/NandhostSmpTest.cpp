// The "Skip with Partition" schemes run as a user runs them: partitions given in pages as
// host parameters, four sockets with their own bad blocks, every step. Each socket's dump
// holds exactly the blocks the scheme placed there (partition data on that partition's good
// blocks, pairs of good blocks in the special range, boot copies), everything else erased
// and the factory's marks kept; short sockets fail with the line that names the partition.
#include "DumpBytes.h"
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using hosttest::LogHas;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

constexpr std::uint32_t kDumpLast = 23; // blocks 0-23 dumped: every partition and what follows

struct SmpPart {
    std::uint32_t start, end, length; // pages
};

std::string SmpParams(std::uint32_t id, const std::vector<SmpPart>& parts) {
    std::string out = "[parameters]\n\"Bad block handling type\" = " + std::to_string(id) +
                      "\n\"SMP Partition Number\" = " + std::to_string(parts.size()) + "\n";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::string n = "\"SMP Partition " + std::to_string(p + 1);
        out += n + " Start\" = " + std::to_string(parts[p].start) + "\n" + n +
               " End\" = " + std::to_string(parts[p].end) + "\n" + n +
               " Length\" = " + std::to_string(parts[p].length) + "\n";
    }
    return out;
}

std::string Sockets(const std::vector<std::set<std::uint32_t>>& bad) {
    return hosttest::SocketsToml(bad);
}

// A socket's blocks 0..last: physical block -> the image block it holds; bad blocks with
// the factory's marks (spare byte 0 of pages 0 and 1); everything else erased.
Bytes ExpectedDump(const Bytes& image, const std::map<std::uint32_t, std::uint32_t>& holds,
                   const std::set<std::uint32_t>& bad, std::uint32_t last = kDumpLast) {
    Bytes dump((last + 1) * kBlockBytes, 0xFF);
    for (std::uint32_t b : bad)
        if (b <= last)
            dump[b * kBlockBytes + kMainBytes] =
                dump[b * kBlockBytes + kPageBytes + kMainBytes] = 0x00;
    for (const auto& [phys, imageBlock] : holds)
        std::copy_n(image.begin() + std::ptrdiff_t(imageBlock * kBlockBytes), kBlockBytes,
                    dump.begin() + std::ptrdiff_t(phys * kBlockBytes));
    return dump;
}

// Image blocks first..last on the good blocks from `from` on.
void Skip(std::map<std::uint32_t, std::uint32_t>& holds, std::uint32_t first, std::uint32_t last,
          std::uint32_t from, const std::set<std::uint32_t>& bad) {
    for (std::uint32_t b = first; b <= last; ++b, ++from) {
        while (bad.count(from))
            ++from;
        holds[from] = b;
    }
}

class NandhostSmpTest : public partjob::PartitionJobTest {
protected:
    // `top` goes with the job's own keys, `extra` after the partition parameters (more
    // parameters, or tables of its own).
    std::string JobText(std::uint32_t id, const std::vector<SmpPart>& parts, const std::string& extra,
                        const std::vector<std::set<std::uint32_t>>& bad, const std::string& top = "") {
        return std::string("image = \"../img.bin\"\n") + partjob::kAllSteps + "dump_blocks = [0, " +
               std::to_string(kDumpLast) + "]\n" + top + SmpParams(id, parts) + extra + Sockets(bad);
    }
    void ExpectResults(const Job& j, const Strings& results) {
        for (std::size_t n = 1; n <= results.size(); ++n)
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << "socket " << n;
    }
};

// One partition of pages 640-1279 (blocks 10-19) with 500 pages of data (8 blocks): socket
// 4's bad blocks 12 and 13 move the data within the partition, socket 3 with one more bad
// block there is short and fails; everything outside the data is never programmed.
TEST_F(NandhostSmpTest, PartitionDataOnThePartitionsGoodBlocks) {
    const Bytes image = hosttest::MakeImage(20);
    WriteBytes("img.bin", image);
    const std::vector<std::set<std::uint32_t>> bad = {{}, {5}, {12, 13, 15}, {3, 12, 13}};
    const Job j = RunJob("smp", JobText(66, {{640, 1279, 500}}, "", bad, "read_socket = 4\n"));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "10-17");
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on DUT3 \n"));
    ExpectResults(j, {"pass", "pass", "fail", "pass"});
    for (const auto& step : j.report["steps"].items)
        EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();
    ExpectNoAddressErrors(j.report);

    for (unsigned n : {1u, 2u, 4u}) {
        std::map<std::uint32_t, std::uint32_t> holds;
        Skip(holds, 10, 17, 10, bad[n - 1]);
        EXPECT_TRUE(SameBytes(Dump("smp", n), ExpectedDump(image, holds, bad[n - 1]))) << "socket " << n;
    }
    EXPECT_TRUE(SameBytes(
        Dump("smp", 4),
        ExpectedDump(image, {{10, 10}, {11, 11}, {14, 12}, {15, 13}, {16, 14}, {17, 15}, {18, 16}, {19, 17}},
                     bad[3])));
    EXPECT_TRUE(SameBytes(Dump("smp", 3), ExpectedDump(image, {}, bad[2])));

    // Read back from socket 4: its data blocks are the image's.
    const Bytes back = hosttest::ReadBytes(OutDir("smp") / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    EXPECT_TRUE(std::equal(back.begin() + std::ptrdiff_t(10 * kBlockBytes),
                           back.begin() + std::ptrdiff_t(18 * kBlockBytes),
                           image.begin() + std::ptrdiff_t(10 * kBlockBytes)));
}

TEST_F(NandhostSmpTest, NoPartitionSelectsNothing) {
    WriteBytes("img.bin", hosttest::MakeImage(4));
    const Job j = RunJob("none", JobText(66, {}, "", {{}, {3}}));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "none");
    EXPECT_TRUE(SameBytes(Dump("none", 1), ExpectedDump(hosttest::MakeImage(4), {}, {})));
    EXPECT_TRUE(SameBytes(Dump("none", 2), ExpectedDump(hosttest::MakeImage(4), {}, {3})));
}

// Blocks 0-19 with 16 blocks of data and the special range 4-11 placed in pairs: a pair with
// a bad block is skipped whole; pairs pushing data past End fail the socket.
TEST_F(NandhostSmpTest, SpecialRangeGoesOnPairsOfGoodBlocks) {
    const Bytes image = hosttest::MakeImage(20);
    WriteBytes("img.bin", image);
    const std::string range =
        "\"SWP: Special Range Start Block\" = 4\n\"SWP: Special Range End Block\" = 11\n";
    const std::vector<std::set<std::uint32_t>> bad = {{5, 8, 11}, {6, 7, 14}, {6}, {}};
    const Job j = RunJob("v21", JobText(215, {{0, 1279, 1024}}, range, bad));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-15");
    ExpectResults(j, {"fail", "pass", "pass", "pass"});
    // Socket 1's three bad blocks fit the four spare blocks, but three skipped pairs cost six.
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on DUT1 \n"));
    ASSERT_EQ(j.report["sockets"][0]["failures"].items.size(), 1u);
    EXPECT_EQ(j.report["sockets"][0]["failures"][0]["operation"].S(), "READ");
    ExpectNoAddressErrors(j.report);

    std::map<std::uint32_t, std::uint32_t> two;
    for (std::uint32_t b = 0; b < 6; ++b)
        two[b] = b;
    std::map<std::uint32_t, std::uint32_t> three = two;
    for (std::uint32_t b = 6; b < 12; ++b)
        two[b + 2] = three[b + 2] = b; // pair (6, 7) skipped: 6, 7 -> 8, 9 ... 10, 11 -> 12, 13
    two[15] = 12;                      // 14 bad
    two[16] = 13;
    two[17] = 14;
    two[18] = 15;
    for (std::uint32_t b = 12; b < 16; ++b)
        three[b + 2] = b;
    EXPECT_TRUE(SameBytes(Dump("v21", 2), ExpectedDump(image, two, bad[1])));
    EXPECT_TRUE(SameBytes(Dump("v21", 3), ExpectedDump(image, three, bad[2]))) << "block 7 left erased";
    std::map<std::uint32_t, std::uint32_t> four;
    for (std::uint32_t b = 0; b < 16; ++b)
        four[b] = b;
    EXPECT_TRUE(SameBytes(Dump("v21", 4), ExpectedDump(image, four, {})));
    EXPECT_TRUE(SameBytes(Dump("v21", 1), ExpectedDump(image, {}, bad[0])));
}

// With the default range (blocks 509-3708) no partition of this device holds it: the
// dumps are those of "Skip with Partition style".
TEST_F(NandhostSmpTest, DefaultRangePlacesAsTheSingleBlockScheme) {
    WriteBytes("img.bin", hosttest::MakeImage(20));
    const std::vector<std::set<std::uint32_t>> bad = {{}, {5}, {12, 13, 15}, {3, 12, 13}};
    const Job a = RunJob("single", JobText(66, {{640, 1279, 500}}, "", bad));
    const Job b = RunJob("pairs", JobText(215, {{640, 1279, 500}}, "", bad));
    EXPECT_EQ(b.run.status, a.run.status);
    EXPECT_EQ(b.report["selection"]["program"].S(), "10-17");
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(Dump("pairs", n), Dump("single", n))) << "socket " << n;
    EXPECT_TRUE(LogHas(b.report, "Not enough blocks in partition 0 on DUT3 \n"));
}

TEST_F(NandhostSmpTest, OddSpecialRangeIsRefused) {
    WriteBytes("img.bin", hosttest::MakeImage(2));
    const std::string range =
        "\"SWP: Special Range Start Block\" = 10\n\"SWP: Special Range End Block\" = 10\n";
    const Job j = RunJob("odd", JobText(215, {{0, 1279, 1024}}, range, {{}}));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_NE(j.text.find("The special Range must have even number of blocks!"), std::string::npos) << j.text;
    EXPECT_NE(j.text.find("553"), std::string::npos);
}

// The boot area of blocks 0-3: blocks 0-2 carry copies of image block 0 on the partition's
// good blocks, block 3 is left out; blocks 4 on are selected but in no partition, so the
// engine places them nowhere. The image is 20 blocks: the windows end there.
TEST_F(NandhostSmpTest, BootAreaCarriesCopiesOfImageBlockZero) {
    const Bytes image = hosttest::MakeImage(20);
    WriteBytes("img.bin", image);
    const std::vector<std::set<std::uint32_t>> bad = {{}, {1}, {1, 2}, {9}};
    const Job j = RunJob("omap", JobText(120, {{0, 255, 64}}, "", bad, "read_socket = 2\n"));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-2, 4-2047");
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on DUT3 \n"));
    ExpectResults(j, {"pass", "pass", "fail", "pass"});
    EXPECT_EQ(j.report["host"]["work_space_requests"].U(), 1u);
    ExpectNoAddressErrors(j.report);
    EXPECT_TRUE(SameBytes(Dump("omap", 1), ExpectedDump(image, {{0, 0}, {1, 0}, {2, 0}}, {})));
    EXPECT_TRUE(SameBytes(Dump("omap", 2), ExpectedDump(image, {{0, 0}, {2, 0}, {3, 0}}, bad[1])));
    EXPECT_TRUE(SameBytes(Dump("omap", 3), ExpectedDump(image, {}, bad[2])));
    EXPECT_TRUE(SameBytes(Dump("omap", 4), ExpectedDump(image, {{0, 0}, {1, 0}, {2, 0}}, bad[3])));
    // Read back from socket 2: logical blocks 0-2 hold image block 0, blocks 3 on read erased.
    const Bytes back = hosttest::ReadBytes(OutDir("omap") / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    for (std::uint32_t b = 0; b < 3; ++b)
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + std::ptrdiff_t(kBlockBytes),
                               back.begin() + std::ptrdiff_t(b * kBlockBytes)))
            << "block " << b;
    EXPECT_TRUE(std::all_of(back.begin() + std::ptrdiff_t(3 * kBlockBytes), back.end(),
                            [](std::uint8_t v) { return v == 0xFF; }));
}

TEST_F(NandhostSmpTest, BootAreaNeedsOneImageBlockOfWorkSpace) {
    WriteBytes("img.bin", hosttest::MakeImage(2));
    const Job j = RunJob("space", JobText(120, {{0, 255, 64}}, "[host]\nwork_space = 139263\n", {{}}));
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_NE(j.text.find("545"), std::string::npos) << j.text;
    EXPECT_NE(j.text.find("Work Space not large enough, check Database !!!"), std::string::npos) << j.text;
}

// Without a boot area: partition 1 (blocks 0-9, 4 of data) keeps its reserve selected and
// programmed, partition 2's (blocks 10-19, 4 of data) is deselected. A bad block in
// partition 1 pushes its last reserve block past End: it is placed nowhere, so nothing of
// partition 1 lands on partition 2.
TEST_F(NandhostSmpTest, FirstPartitionsReserveStaysInsideIt) {
    const Bytes image = hosttest::MakeImage(20);
    WriteBytes("img.bin", image);
    const std::vector<std::set<std::uint32_t>> bad = {{}, {2}, {12}, {25}};
    const Job j = RunJob("noomap", JobText(149, {{0, 639, 256}, {640, 1279, 256}}, "", bad));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-13, 20-2047");
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        std::map<std::uint32_t, std::uint32_t> holds;
        Skip(holds, 0, 9, 0, bad[n - 1]);
        holds.erase(10); // partition 1's last reserve block, pushed past its End
        Skip(holds, 10, 13, 10, bad[n - 1]);
        EXPECT_TRUE(SameBytes(Dump("noomap", n), ExpectedDump(image, holds, bad[n - 1]))) << "socket " << n;
    }
    // Socket 2 explicitly: image blocks 2-8 on 3-9, image block 10 (partition 2's) on 10.
    std::map<std::uint32_t, std::uint32_t> two = {{0, 0}, {1, 1}, {10, 10}, {11, 11}, {12, 12}, {13, 13}};
    for (std::uint32_t b = 2; b <= 8; ++b)
        two[b + 1] = b;
    EXPECT_TRUE(SameBytes(Dump("noomap", 2), ExpectedDump(image, two, bad[1])));
}

} // namespace
