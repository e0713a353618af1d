// "BBM GXO" (300) run as a user runs it on a 48-block image: MB 0-3 (2 data blocks), the
// loader 4-7 (2), SO 8-23 (12), RO 24-27 (2), the spare-block area 28-35, one more partition
// 36-47 (8), the rest unused. Each socket's dump of blocks 0-47 is checked against a model
// written here: the partitions' skip, the low device's replacements from the spare-block
// area, the table page on page 0 of the MB data blocks with nothing else in them.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "support/GxoPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
using Blocks = std::set<std::uint32_t>;
using hosttest::LogHas;
using hosttest::SameBytes;

// kLast is the inclusive upper end of the dumped range and must stay kImageBlocks - 1.
constexpr std::uint32_t kImageBlocks = 48, kLast = 47;
const char kFile[] = "..\\BBMgr_BBM_GXO";
// Indexed by socket number minus one. Socket 2 has a replaced block and a bad spare, socket 3 hits
// skipped and replaced partitions, and socket 4 is the one expected to fail.
const Blocks kBad[4] = {{}, {10, 29}, {1, 25, 40}, {5}}; // by host socket

// `end` is inclusive. `size` counts the blocks actually programmed from `start` on; the remainder
// up to `end` is room for skipping bad ones.
struct Part {
    std::uint32_t start, end, size, id;
};
// The IDs are two ASCII letters: 0x4D42 is "MB", 0x534F "SO", 0x524F "RO". The spare-block area
// has size 0, as it takes no image data of its own.
const std::vector<Part> kParts = {{0, 3, 2, 0x4D42},   {4, 7, 2, 0},   {8, 23, 12, 0x534F},
                                  {24, 27, 2, 0x524F}, {28, 35, 0, 0}, {36, 47, 8, 0}};

std::string Params(const std::vector<Part>& parts = kParts) {
    std::string p = "[parameters]\n\"Bad block handling type\" = 300\n";
    // All 16 slots are written, unused ones with 0xFFFFFFFF as start and end, because leaving out
    // a slot's parameter is refused, even for slot 16.
    for (unsigned n = 1; n <= 16; ++n) {
        const Part q = n <= parts.size() ? parts[n - 1] : Part{0xFFFFFFFF, 0xFFFFFFFF, 0, 0};
        const std::string base = "\"GXO Partition " + std::to_string(n) + " ";
        p += base + "Start\" = " + std::to_string(q.start) + "\n" + base +
             "End\" = " + std::to_string(q.end) + "\n" + base + "Size\" = " + std::to_string(q.size) + "\n" +
             base + "ID\" = " + std::to_string(q.id) + "\n";
    }
    return p;
}

// The skip inside each partition, then the replaced range 8-27 in place or on the spare-block
// area's good blocks (28-34) in order.
std::map<std::uint32_t, std::uint32_t> Placement(const Blocks& bad,
                                                 std::map<std::uint32_t, std::uint8_t>& bbt,
                                                 std::map<std::uint32_t, std::uint16_t>& sbt) {
    std::map<std::uint32_t, std::uint32_t> map;
    for (const Part& p : kParts) {
        std::uint32_t phys = p.start;
        for (std::uint32_t k = p.start; k <= p.end; ++k, ++phys) {
            // Later blocks move up with the skipped one: with block 1 bad, 0, 1 go to 0, 2. Near a
            // partition's end this can run past `end`, but callers use just the first `size`
            // entries.
            while (bad.count(phys))
                ++phys;
            map[k] = phys;
        }
    }
    // Marks bad blocks as 0x00 first; those that get a replacement are changed to 0x01 below, so
    // this must come before that loop.
    for (std::uint32_t b : bad)
        bbt[b] = 0x00;
    for (std::uint32_t c = 28; c < 35; ++c)
        if (bad.count(c))
            sbt[c] = 0;
    std::uint32_t next = 28;
    for (std::uint32_t b = 8; b < 28; ++b) {
        // Undoes the skip for the replaced range: a bad block here moves alone and its neighbours
        // stay in place.
        map[b] = b;
        if (!bad.count(b))
            continue;
        // Bad spares are passed over. On socket 2, block 10 takes 28 and the bad 29 is not needed;
        // on socket 3, block 25 takes 28.
        while (bad.count(next))
            ++next;
        bbt[b] = 0x01;
        sbt[b] = std::uint16_t(next);
        // The link is stored both ways, from the bad block to its spare and back: 10 to 28 and 28
        // to 10 on socket 2.
        sbt[next] = std::uint16_t(b);
        map[b] = next++;
    }
    return map;
}

Bytes Expected(const Bytes& image, unsigned n) {
    const Blocks& bad = kBad[n - 1];
    Bytes dump = partjob::BlankDump(bad, {}, 0, kLast);
    // Socket 4 fails before anything is programmed, so its dump is blank apart from its bad block
    // marks.
    if (n == 4)
        return dump;
    std::map<std::uint32_t, std::uint8_t> bbt;
    std::map<std::uint32_t, std::uint16_t> sbt;
    const auto map = Placement(bad, bbt, sbt);
    const Bytes table = gxotest::ModelPage(2048, 128, bbt, sbt);
    for (const Part& p : kParts)
        for (std::uint32_t k = p.start; k < p.start + p.size; ++k) {
            const std::uint32_t phys = map.at(k);
            // MB blocks get the table instead of image data, on page 0 alone; the other pages stay
            // blank. Block 1 is bad on socket 3, so its two copies are in 0 and 2.
            if (p.id == 0x4D42)
                std::copy(table.begin(), table.end(), dump.begin() + std::ptrdiff_t(phys * kBlockBytes));
            else
                partjob::PutImageBlock(dump, 0, image, k, phys);
        }
    return dump;
}

const std::string kSteps = "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n";

class NandhostGxoTest : public partjob::PartitionJobTest {
protected:
    // The base class is set up first, because WriteBytes relies on the fixture's directory. The
    // image is kept in a member for the models to compare with.
    void SetUp() override {
        partjob::PartitionJobTest::SetUp();
        image = hosttest::MakeImage(kImageBlocks);
        WriteBytes("img.bin", image);
    }
    Bytes image;
};

TEST_F(NandhostGxoTest, PartitionsReplacementsAndTablePages) {
    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += hosttest::SocketToml(n, kBad[n - 1]);
    const Job j =
        RunJob("gxo", "image = \"../img.bin\"\ndump_blocks = [0, 47]\n" + kSteps + Params() + sockets);
    // Three sockets pass, but socket 4's failure alone sets the exit status to 1.
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    // The ranges are start plus size, not start to end: SO has 12 blocks from 8, hence 8-19
    // although the partition reaches 23.
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-1, 4-5, 8-19, 24-25, 36-43");
    EXPECT_TRUE(LogHas(j.report, "4 socket at least one of blk 27 or 28 is bad!!!\n"));
    hosttest::ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const auto& socket = j.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), n == 4 ? "fail" : "pass");
        EXPECT_TRUE(SameBytes(Dump("gxo", n), Expected(image, n)));
    }
    const auto& f = j.report["sockets"][3]["failures"];
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f[0]["operation"].S(), "READ");
    EXPECT_EQ(f[0]["sockets"].Numbers(), std::vector<std::uint64_t>{4});
    EXPECT_EQ(f[0]["address"].U(), 0u);
    EXPECT_EQ(f[0]["value"].U(), 1u);
    // Confirms from the counters what the blank dump suggests: socket 4 received no program
    // operation.
    EXPECT_EQ(hosttest::DeviceWork(j.report, "program", 4, "pages_programmed"), 0u);
    // The published bytes, beside the model.
    const Bytes d1 = Dump("gxo", 1);
    // Read as little-endian words, the first two are 0x20 = 32 and 0x174 = 372, the table offsets
    // used in the checks below.
    EXPECT_EQ(Bytes(d1.begin() + 4, d1.begin() + 32),
              (Bytes{0x20, 0x00, 0x00, 0x00, 0x74, 0x01, 0x00, 0x00, 0x54, 0x01, 0x32, 0x00, 0x04, 0x01,
                     0x3C, 0x00, 0xAC, 0x52, 0x01, 0x00, 0x58, 0xA5, 0x02, 0x00, 0x2C, 0x04, 0x00, 0x00}));
    EXPECT_EQ(d1[2048], 0xFF);
    EXPECT_EQ(d1[2049], 0xFF);
    const Bytes d2 = Dump("gxo", 2);
    EXPECT_EQ(d2[32 + 10], 0x01);
    // The second table has two bytes per block, so block 10 is at 372 + 20 and block 28 at 372 +
    // 56. The first, at 32, has one byte per block.
    EXPECT_EQ(d2[372 + 20], 28);
    EXPECT_EQ(d2[372 + 56], 10);
    EXPECT_EQ(d2[32 + 29], 0x00);
    EXPECT_EQ(Bytes(d2.begin() + 20, d2.begin() + 28),
              (Bytes{0xAF, 0x50, 0x01, 0x00, 0x84, 0x9F, 0x02, 0x00}));
    const Bytes d3 = Dump("gxo", 3);
    EXPECT_EQ(Bytes(d3.begin() + 20, d3.begin() + 28),
              (Bytes{0xB0, 0x4F, 0x01, 0x00, 0x91, 0xA1, 0x02, 0x00}));
    // Block 1 is bad, so the second copy of the table is in block 2 and starts with the same 32
    // bytes.
    EXPECT_EQ(Bytes(d3.begin() + 2 * kBlockBytes, d3.begin() + 2 * kBlockBytes + 32),
              Bytes(d3.begin(), d3.begin() + 32));
}

// Settings refused when the scheme is set up, each 553 from the scheme's file.
TEST_F(NandhostGxoTest, RefusedSettingsWriteNothing) {
    struct Case {
        const char* name;
        std::string params;
        std::uint64_t line;
        std::string message;
    };
    std::vector<Part> overlap = kParts, backwards = kParts, tooLong = kParts, areaData = kParts,
                      beyond = kParts;
    // Each copy breaks one rule: start 6 lies inside 4-7, end 7 is before start 8, 13 blocks do
    // not fit in 36-47, and the spare-block area may not have data.
    overlap[2].start = 6;
    backwards[2].end = 7;
    tooLong[5].size = 13;
    areaData[4].size = 1;
    beyond[5].end = 2049;
    std::vector<Part> lateMb = kParts;
    // 50 MB blocks reach past the 48-block image. The other partitions are cut off, since they
    // would overlap 0-60 and be refused for that instead.
    lateMb[0] = {0, 60, 50, 0x4D42};
    lateMb.resize(1);
    const Case cases[] = {
        {"no-start", hosttest::EditParameter(Params(), "GXO Partition 3 Start", ""), 331,
         "Missing parameter: GXO Partition 3 Start"},
        {"no-end", hosttest::EditParameter(Params(), "GXO Partition 16 End", ""), 332,
         "Missing parameter: GXO Partition 16 End"},
        {"no-size", hosttest::EditParameter(Params(), "GXO Partition 1 Size", ""), 333,
         "Missing parameter: GXO Partition 1 Size"},
        {"no-id", hosttest::EditParameter(Params(), "GXO Partition 7 ID", ""), 334,
         "Missing parameter: GXO Partition 7 ID"},
        {"end-beyond", Params(beyond), 339, "Partition End Address exceeds device ID."},
        {"backwards", Params(backwards), 340, "Partition Start Address is invalid value."},
        {"too-long", Params(tooLong), 340, "Partition Length is invalid value."},
        {"overlap", Params(overlap), 340, "Partitions overlap or are out of order."},
        {"area-data", Params(areaData), 340, "Partition Length is invalid value."},
        {"image-short", Params(lateMb), 345, "Image does not reach the BBT blocks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefusedSettings(c.name, c.params, kFile, c.line, c.message);
    }
}

// Each host memory request of the scheme refused in turn: the four maps, the four pages.
TEST_F(NandhostGxoTest, RefusedMemory) {
    const auto refusals = FailMallocSweep(
        "gxo-mem",
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\"]\ndump_blocks = [0, 0]\n" + Params(),
        hosttest::SocketToml(1, Blocks{10}), kFile);
    // An exact count, checked with ASSERT: the loop would pass on an empty list, and a new
    // allocation in the scheme should show up here.
    ASSERT_EQ(refusals.size(), 8u);
    for (const auto& r : refusals) {
        // The job also has a program step, so this pins down that the scheme takes its memory
        // before any programming.
        EXPECT_EQ(r.step, "Initialize") << r.request;
        EXPECT_EQ(r.code, 553u) << r.request;
        EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
    }
}

} // namespace
