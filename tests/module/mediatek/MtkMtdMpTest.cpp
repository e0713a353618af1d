// The packed-partition scheme on the scheme bench (64 blocks of 8 pages: 16 KiB of main
// bytes a block): each partition's image blocks on the good blocks from its physical
// start, counted by the skip from block 0; the selection cut to the partitions' data;
// the partition settings it refuses.
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kScheme = 213;
constexpr u32 kBlockMain = 8 * 2048;

SchemeGeometry Small() {
    SchemeGeometry g;
    g.blocks = 64;
    g.pagesPerBlock = 8;
    return g;
}

struct PartitionSetting {
    int index;
    std::optional<u32> startBytes;
    u32 sizeBytes;
};

SchemeSetup MtdSetup(const std::vector<PartitionSetting>& parts, u32 imageBlocks) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = Small();
    s.geometry.areaBlocks = imageBlocks;
    for (const PartitionSetting& p : parts) {
        const std::string n = "Partition " + std::to_string(p.index);
        if (p.startBytes)
            s.values[n + " Physical Start"] = *p.startBytes;
        s.values[n + " Data Size"] = p.sizeBytes;
    }
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    return s;
}

// Partition 0 at byte 0 with 3 blocks; partition 1 at block 10 with 2 blocks and part of
// a third, which is dropped.
const std::vector<PartitionSetting> kTwoPartitions = {{0, 0u, 3 * kBlockMain},
                                                      {1, 10 * kBlockMain, 2 * kBlockMain + 100}};

struct PlacementCase {
    std::vector<u32> bad;
    std::vector<u32> placement; // of logical blocks 0-4
};

TEST(MtkMtdMpScheme, PartitionsSkipFromBlockZero) {
    const PlacementCase cases[4] = {
        {{}, {0, 1, 2, 10, 11}},
        {{1}, {0, 2, 3, 11, 12}},
        {{5}, {0, 1, 2, 11, 12}}, // a bad block below partition 1's start moves it too
        {{11}, {0, 1, 2, 10, 12}},
    };
    SchemeDevices d;
    for (unsigned s = 0; s < 4; ++s)
        d.badBlocks[s] = cases[s].bad;
    const SchemeRunResult r = SchemeHarness::Run(MtdSetup(kTwoPartitions, 5), d);
    ASSERT_FALSE(r.error) << r.errorStep << ": " << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 5u);
    EXPECT_EQ(r.readBlocks, 5u);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        ASSERT_GE(r.sockets[s].placement.size(), 5u);
        EXPECT_EQ(std::vector<u32>(r.sockets[s].placement.begin(), r.sockets[s].placement.begin() + 5),
                  cases[s].placement);
        EXPECT_THAT(r.sockets[s].writesToBadBlocks, IsEmpty());
        EXPECT_EQ(r.sockets[s].readBack, MtdSetup(kTwoPartitions, 5).image);
    }
    EXPECT_THAT(r.eventLog, Contains("Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#3\n"));
    EXPECT_THAT(r.eventLog, Contains("Partition #1: PhyStartBlock#10, DataStartBlock#3, DataBlocks#2\n"));
    EXPECT_THAT(r.eventLog,
                Contains("Please note data blocks should be continuously allocated, NO padding data!!!!\n"));
    EXPECT_THAT(r.eventLog, Contains("Please note FW >= 5.35.00 required!!!!\n"));
}

// An entry with a size but no start is not placed but takes its room in the image; image
// blocks of no partition are deselected, and translating one ends the job with 40.
TEST(MtkMtdMpScheme, BlocksOfNoPartitionAreLeftOut) {
    const std::vector<PartitionSetting> parts = {
        {0, 0u, 2 * kBlockMain}, {1, std::nullopt, 2 * kBlockMain}, {5, 20 * kBlockMain, kBlockMain}};
    SchemeHarness h(MtdSetup(parts, 8));
    ASSERT_TRUE(h.Initialize());
    const SchemeRunResult& r = h.Result();
    const std::vector<bool> want = {true, true, false, false, true, false, false, false};
    for (u32 b = 0; b < 8; ++b)
        EXPECT_EQ(r.programSelection[b], want[b]) << b;
    EXPECT_THAT(r.eventLog, Contains("Partition #5: PhyStartBlock#20, DataStartBlock#4, DataBlocks#1\n"));
    for (const std::string& line : r.eventLog)
        EXPECT_EQ(line.find("Partition #1:"), std::string::npos);
    ASSERT_TRUE(h.PowerUp({}));
    u32 phys[4];
    h.Scheme()->BlockNumTranslate(4, phys);
    EXPECT_EQ(phys[3], 20u);
    EXPECT_THROW(h.Scheme()->BlockNumTranslate(2, phys), sim::HostException);
    const sim::ExceptionRecord& e = h.host().Exceptions().back();
    EXPECT_EQ(e.code, 40u);
    EXPECT_EQ(e.line, 253u);
    EXPECT_FALSE(e.hasMessage);
    h.Finish();
}

TEST(MtkMtdMpScheme, PlacementsBeyondTheDeviceAndOverlapsAreRefused) {
    {
        // Partition 0 on the last block with two blocks: the second is beyond the device.
        SchemeHarness h(MtdSetup({{0, 63 * kBlockMain, 2 * kBlockMain}}, 2));
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp({}));
        u32 phys[4];
        h.Scheme()->BlockNumTranslate(0, phys);
        EXPECT_EQ(phys[0], 63u);
        EXPECT_THROW(h.Scheme()->BlockNumTranslate(1, phys), sim::HostException);
        EXPECT_EQ(h.host().Exceptions().back().code, 40u);
        h.Finish();
    }
    {
        SchemeHarness h(MtdSetup({{0, 0u, 4 * kBlockMain}, {3, 3 * kBlockMain, kBlockMain}}, 5));
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_MTK_MTD_MP");
        EXPECT_EQ(r.error->message, "Partition overlap.");
    }
}

} // namespace
