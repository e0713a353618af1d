// The three-partition scheme (boot code, tokens, OS image) on the scheme bench: the
// reserves out of the selection, the skip inside each partition only, the block count,
// the per-socket partition counts, the reserve translation, the OS image overrun failed
// at power-up, and the refused parameter sets.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::Placement;
using parttest::Ranges;
using parttest::Small;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr u32 kPalm = 93;
const char kFile[] = "..\\BBMgr_Palm_MultiPartition";

struct Layout {
    u32 bootMaxBad, tokensMaxBad, tokensStart, osStart;
};

SchemeSetup MakeSetup(const Layout& l, SchemeGeometry g = Small()) {
    SchemeSetup s;
    s.uniqueId = kPalm;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, 2);
    s.values["PMP: BootCode Parition MaxBB"] = l.bootMaxBad;
    s.values["PMP: Tokens Parition MaxBB"] = l.tokensMaxBad;
    s.values["PMP: Tokens Parition Physical Block starts"] = l.tokensStart;
    s.values["PMP: OS Image Parition Physical Block starts"] = l.osStart;
    return s;
}

// This device, with the engine's limit of 40 bad blocks.
SchemeGeometry Device() {
    SchemeGeometry g;
    g.maxBad = 40;
    return g;
}

const Layout kDeviceLayout = {2, 4, 16, 64};
const Layout kSmallLayout = {2, 4, 16, 32}; // 64 blocks, at most 8 bad: 62 blocks of image

// Each partition skips only its own bad blocks; the reserves are out of the selection and
// the device's reserve shrinks by theirs.
TEST(ThreePartitionPlacementTest, EachPartitionSkipsItsOwnBadBlocks) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 20};
    devices.badBlocks[1] = {16}; // the tokens partition's first block
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kDeviceLayout, Device()), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2014u);
    EXPECT_EQ(r.readBlocks, 2014u);
    EXPECT_EQ(Ranges(r.programSelection), "0-13, 16-59, 64-2047");
    EXPECT_EQ(Placement(r, 0, 2, 4), (std::vector<u32>{2, 4, 5}));
    EXPECT_EQ(Placement(r, 0, 19, 21), (std::vector<u32>{19, 21, 22}));
    EXPECT_EQ(r.sockets[0].placement[64], 64u);
    EXPECT_EQ(Placement(r, 1, 13, 17), (std::vector<u32>{13, 2047, 2047, 17, 18}));
    EXPECT_EQ(r.sockets[2].placement[64], 64u);
}

// Each socket's boot and tokens counts against their limits: the bootcode line (count and
// socket index) takes precedence over the tokens line, one line a socket; a bad block at
// the tokens partition's start counts there.
TEST(ThreePartitionPlacementTest, PartitionCountsFailTheirSocket) {
    SchemeDevices devices;
    devices.badBlocks[1] = {1, 2, 3};
    devices.badBlocks[2] = {4, 5, 7, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    devices.badBlocks[3] = {16, 17, 18, 19};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kDeviceLayout, Device()), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog,
                Contains(std::string("There are too many bad blocks#3 in bootcode partition on DUT1 \n")));
    EXPECT_THAT(r.eventLog,
                Contains(std::string("There are too many bad blocks#3 in bootcode partition on DUT2 \n")));
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[0].value, 0u);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_FALSE(r.sockets[2].active);
    EXPECT_TRUE(r.sockets[3].active);
}

TEST(ThreePartitionPlacementTest, TokensCountOverItsLimit) {
    SchemeDevices devices;
    devices.badBlocks[0] = {16, 17, 18, 19, 20};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kSmallLayout), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog,
                Contains(std::string("There are too many bad blocks#5 in tokens partition on DUT0 \n")));
    EXPECT_FALSE(r.sockets[0].active);
}

// More bad blocks in the OS image partition than the device's reserve leaves it: the
// socket is failed at power-up and its translation, no longer needed, raises nothing.
TEST(ThreePartitionPlacementTest, OsImageOverrunFailsTheSocketAtPowerUp) {
    SchemeDevices devices;
    devices.badBlocks[2] = {40, 41, 42};
    devices.badBlocks[3] = {40, 41};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kSmallLayout), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 62u);
    EXPECT_THAT(r.eventLog,
                Contains(std::string("There are too many bad blocks#3 in OS image partition on DUT2 \n")));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    EXPECT_FALSE(r.sockets[2].active);
    EXPECT_EQ(r.sockets[3].placement[61], 63u);
}

// No block at or above the block count is good on every socket: the reserve translation
// has nothing to answer.
TEST(ThreePartitionPlacementTest, ReserveTranslationWithoutACommonGoodBlock) {
    SchemeDevices devices;
    devices.badBlocks[0] = {63};
    devices.badBlocks[1] = {62};
    SchemeHarness h(MakeSetup(kSmallLayout));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    EXPECT_FALSE(h.Translate());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Too many BadBlocks ERROR: Please use another chip to load!");
}

struct PalmRefusal {
    const char* name;
    Layout layout;
    const char* missing; // a parameter left out; empty: all given
    const char* message;
};

void PrintTo(const PalmRefusal& c, std::ostream* os) {
    *os << c.name;
}

class ThreePartitionRefusalTest : public ::testing::TestWithParam<PalmRefusal> {};

TEST_P(ThreePartitionRefusalTest, RefusedAtInitialisation) {
    const PalmRefusal& c = GetParam();
    SchemeSetup setup = MakeSetup(c.layout);
    if (*c.missing)
        setup.values.erase(c.missing);
    SchemeHarness h(setup);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, kFile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreePartitionRefusalTest,
    ::testing::Values(
        PalmRefusal{"NoBootMaxBad", kSmallLayout, "PMP: BootCode Parition MaxBB",
                    "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        PalmRefusal{"NoTokensMaxBad", kSmallLayout, "PMP: Tokens Parition MaxBB",
                    "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        PalmRefusal{"NoTokensStart", kSmallLayout, "PMP: Tokens Parition Physical Block starts",
                    "Missed PMP: Tokens Parition Physical Block starts'"},
        PalmRefusal{"NoOsStart", kSmallLayout, "PMP: OS Image Parition Physical Block starts",
                    "Missed PMP: OS Image Parition Physical Block starts'"},
        PalmRefusal{"BootReserveOverPartition",
                    {17, 4, 16, 32},
                    "",
                    "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        PalmRefusal{"TokensReserveFillsPartition",
                    {2, 16, 16, 32},
                    "",
                    "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        PalmRefusal{"PartitionsOutOfOrder",
                    {2, 1, 32, 16},
                    "",
                    "ERROR: m_dwTokensPhyStartBlock>=m_dwOSImagePhyStartBlock"},
        PalmRefusal{"OsStartPastDevice", {2, 4, 16, 64}, "", "ERROR: m_dwOSImagePhyStartBlock>=m_dev_blocks"},
        PalmRefusal{"ReservesOverDeviceReserve",
                    {5, 4, 16, 32},
                    "",
                    "ERROR: m_dwTokensMaxBB+m_dwBootCodeMaxBB>m_blk_bad_max"}),
    [](const ::testing::TestParamInfo<PalmRefusal>& info) { return std::string(info.param.name); });

// The boot partition may be all reserve.
TEST(ThreePartitionPlacementTest, BootPartitionAllReserve) {
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({4, 2, 4, 32}), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "4-29, 32-63");
}

} // namespace
