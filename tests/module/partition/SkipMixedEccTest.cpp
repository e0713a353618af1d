// The mixed on-chip ECC scheme on the scheme bench: the on-chip ECC mask by block, the
// descriptor built but not offered, and the placement of the sixteen-partition map.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using parttest::kUnused;
using parttest::Part;
using parttest::PartSetup;
using parttest::Small;
using ::testing::Contains;
using ::testing::IsEmpty;

// Scheme ids passed to PartSetup. The second is the reference: its run supplies the selection and
// placement expected of the first.
constexpr u32 kMixedEcc = 259, kHumax = 154;

TEST(SkipMixedEccTest, OnChipEccFromTheSecondPartitionsStart) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::pair<int, u8>> masks; // block, mask
    };
    // In secondAt20 the mask is still 0 in the gap 10-19 after the first partition, and 0xF runs
    // from block 20 to the last block, well past the second partition's End of 29. With no second
    // partition the mask stays 0 for the whole device.
    const Case cases[] = {
        {"secondAt20",
         {{0, 9, 8}, {20, 29, 8}},
         {{0, 0}, {9, 0}, {15, 0}, {19, 0}, {20, 0xF}, {21, 0xF}, {63, 0xF}}},
        {"secondUnused", {{0, 29, 8}}, {{0, 0}, {20, 0}, {63, 0}}},
        {"secondAt0After", {{0, 0, 1}, {1, 9, 2}}, {{0, 0}, {1, 0xF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeHarness h(PartSetup(kMixedEcc, c.parts));
        ASSERT_TRUE(h.Initialize());
        for (const auto& [blk, mask] : c.masks)
            EXPECT_EQ(h.Scheme()->QueryExpOnChipECCState(blk), mask) << "block " << blk;
        EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
        EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), nullptr);
        // Finish has to follow the last use of h.Scheme(): the destructor's line is already in the
        // result it returns.
        const auto& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        EXPECT_THAT(r.debugLines, Contains(std::string("BBMgr_Skip_MixedECC: dtor")));
    }
}

// The placement, selection and lines are the sixteen-partition map's; the descriptor's
// page-size test still runs.
TEST(SkipMixedEccTest, PlacesAsTheSixteenPartitionMap) {
    const std::vector<Part> parts = {{0, 9, 8}, {10, 19, 8}};
    SchemeDevices devices;
    // Each partition has 10 blocks for 8 of data, so two bad blocks fit. Socket 0 has one in the
    // first and two in the second and passes; socket 1 has three in 10-19 and gives the single
    // mis-compare, mask 0x02.
    devices.badBlocks[0] = {3, 12, 13};
    devices.badBlocks[1] = {12, 13, 17};
    const SchemeRunResult want = SchemeHarness::Run(PartSetup(kHumax, parts), devices);
    const SchemeRunResult r = SchemeHarness::Run(PartSetup(kMixedEcc, parts), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.programSelection, want.programSelection);
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(r.sockets[s].placement, want.sockets[s].placement) << "socket " << s;
    // Block 20 is the first one after the second partition's End of 19, so no partition gives it a
    // place.
    EXPECT_EQ(r.sockets[0].placement[20], kUnused);

    SchemeGeometry g = Small();
    g.mainWords = 8192;
    g.spareWords = 448;
    const SchemeRunResult big = SchemeHarness::Run(PartSetup(kMixedEcc, parts, g, 4), SchemeDevices{});
    ASSERT_TRUE(big.error);
    EXPECT_EQ(big.error->message, "Page Size is not supported");
    EXPECT_EQ(big.error->file, "..\\BBMgr_Skip_MixedECC");
}

} // namespace
