// The partition scheme that writes each socket's bad-block list into block 0 on the
// scheme bench: the table and status pages byte for byte with their CRC and sector check
// bytes, block 0 selected and placed whatever the partitions, the pages rebuilt after a
// failed scan, and the geometries, tables and work spaces it refuses.
#include "PartitionFixtures.h"
#include "badblock/partition/BBMgr_Skip_MPF_BTSS.h"
#include "support/SchemeHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::Part;
using parttest::Placement;
using parttest::Ranges;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

constexpr u32 kBtss = 237;
const char kFile[] = "..\\BBMgr_Skip_MPF_BTSS";
const Bytes kFfChecks = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};

SchemeGeometry Device() {
    SchemeGeometry g;
    g.maxBad = 40;
    return g;
}

SchemeSetup MakeSetup(const std::vector<Part>& parts, SchemeGeometry g = Device(), u32 imageBlocks = 1) {
    SchemeSetup s = parttest::PartSetup(kBtss, parts, g, imageBlocks);
    for (u32 n = 1; n <= 16; ++n)
        s.values[parttest::Name(n, "Attribute")] = n;
    return s;
}

Bytes Head(const Bytes& page, std::size_t n) {
    return Bytes(page.begin(), page.begin() + std::ptrdiff_t(n));
}

// Sockets with and without bad blocks: the table page three times, then the status
// page; bytes not named stay 0xFF; every 0xFF sector has the same check bytes; the last
// byte of each check slot stays 0xFF; pages 4 and up are the image's.
TEST(TablePageSkipPagesTest, TableAndStatusPagesPerSocket) {
    SchemeDevices devices;
    devices.badBlocks[0] = {5, 0x0123};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({{0, 99, 90}}, Device(), 1), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "0-89");
    EXPECT_EQ(Placement(r, 0, 4, 6), (std::vector<u32>{4, 6, 7}));

    for (u32 page = 0; page < 3; ++page) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        const bbtest::SchemePage* bad = r.sockets[0].Page(0, page);
        const bbtest::SchemePage* clean = r.sockets[1].Page(0, page);
        ASSERT_NE(bad, nullptr);
        ASSERT_NE(clean, nullptr);
        EXPECT_EQ(Head(bad->main, 12),
                  (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x00, 0x05, 0x01, 0x23, 0xC5, 0x29}));
        EXPECT_EQ(Head(clean->main, 8), (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7}));
        EXPECT_TRUE(std::all_of(clean->main.begin() + 8, clean->main.end(), [](u8 b) { return b == 0xFF; }));
        ASSERT_GE(clean->spare.size(), 60u);
        // Sectors 1 to 3 of a table page are all 0xFF.
        for (u32 k = 1; k < 4; ++k)
            EXPECT_EQ(Bytes(clean->spare.begin() + 4 + 14 * k, clean->spare.begin() + 17 + 14 * k), kFfChecks)
                << "sector " << k;
        for (u32 b : {0u, 1u, 2u, 3u, 17u, 31u, 45u, 59u})
            EXPECT_EQ(clean->spare[b], 0xFF) << "spare byte " << b;
    }
    const bbtest::SchemePage* stat = r.sockets[0].Page(0, 3);
    const bbtest::SchemePage* cleanStat = r.sockets[1].Page(0, 3);
    ASSERT_NE(stat, nullptr);
    ASSERT_NE(cleanStat, nullptr);
    EXPECT_EQ(Head(stat->main, 16), (Bytes{0x53, 0x54, 0x41, 0x54, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(stat->main.begin() + 1266, stat->main.begin() + 1270), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(cleanStat->main[2020], 0xB8);
    EXPECT_EQ(cleanStat->main[2021], 0x1F);
    EXPECT_EQ(cleanStat->main[2022], 0xFF);

    // Pages 4 and up of block 0 are the image's, the same on every socket.
    const bbtest::SchemePage* imagePage = r.sockets[0].Page(0, 4);
    ASSERT_NE(imagePage, nullptr);
    const Bytes& image = MakeSetup({{0, 99, 90}}).image;
    const std::size_t at = 4 * std::size_t(Device().PageBytes());
    EXPECT_TRUE(
        std::equal(imagePage->main.begin(), imagePage->main.end(), image.begin() + std::ptrdiff_t(at)));
}

// Block 0 is selected and placed on block 0 even when no partition covers it; blocks
// outside the partitions' data are out of the selection.
TEST(TablePageSkipPagesTest, BlockZeroAlwaysCarriesTheTables) {
    SchemeDevices devices;
    devices.badBlocks[2] = {12};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup({{10, 19, 8}, {30, 39, 2}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "0, 10-17, 30-31");
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(r.sockets[s].placement[0], 0u) << "socket " << s;
    EXPECT_EQ(Placement(r, 2, 11, 13), (std::vector<u32>{11, 13, 14}));
    ASSERT_NE(r.sockets[2].Page(0, 0), nullptr);
    EXPECT_EQ(Head(r.sockets[2].Page(0, 0)->main, 8),
              (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x01, 0x00, 0x0C}));
}

// Every block of the device is walked; the translation is each socket's own map entry,
// 0xFFFFFFFF where the map has none.
TEST(TablePageSkipPagesTest, TranslationIsPerSocket) {
    SchemeDevices devices;
    devices.badBlocks[1] = {3};
    SchemeHarness h(MakeSetup({{0, 9, 8}}));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices)) << h.Result().error->Describe();
    auto* scheme = static_cast<BBMgr_MPF_BTTS*>(h.Scheme());
    EXPECT_EQ(scheme->NumBlocksProgGet(), Device().blocks);
    u32 phys[4] = {};
    scheme->BlockNumTranslate(5, phys);
    EXPECT_THAT(phys, ElementsAreArray({5u, 6u, 5u, 5u}));
    scheme->BlockNumTranslate(20, phys); // outside every partition
    EXPECT_THAT(phys, ElementsAreArray({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    h.Finish();
}

// The base check fails (too many bad blocks on one socket, the host stops the step): no
// maps, but the pages describe the scan all the same.
TEST(TablePageSkipPagesTest, PagesRebuiltAfterAFailedCheck) {
    SchemeGeometry g = Device();
    g.maxBad = 2;
    SchemeSetup setup = MakeSetup({{0, 99, 90}}, g);
    setup.configureHost = [](sim::Host& host) {
        host.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    };
    SchemeDevices devices;
    devices.badBlocks[3] = {7, 8, 9};
    devices.badBlocks[1] = {0x40};
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    h.PowerUp(devices);
    EXPECT_NE(h.Result().badBlocksReadNotify, 0);
    u8* space = nullptr;
    h.host().WorkSpaceGet(&space);
    ASSERT_NE(space, nullptr);
    const std::size_t page = Device().PageBytes();
    EXPECT_EQ(Head(Bytes(space + 2 * page, space + 3 * page), 8),
              (Bytes{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x01, 0x00, 0x40}));
    EXPECT_EQ(Head(Bytes(space + 3 * page, space + 4 * page), 6),
              (Bytes{0x53, 0x54, 0x41, 0x54, 0x00, 0x01}));
    h.Finish();
}

struct BtssRefusal {
    const char* name;
    std::vector<Part> parts;
    SchemeGeometry geometry;
    u32 workSpace;         // 0: the host's default
    const char* dropValue; // a parameter left out, or empty
    u32 code;
    const char* message;
};

void PrintTo(const BtssRefusal& c, std::ostream* os) {
    *os << c.name;
}

class TablePageSkipRefusalTest : public ::testing::TestWithParam<BtssRefusal> {};

TEST_P(TablePageSkipRefusalTest, RefusedAtInitialisation) {
    const BtssRefusal& c = GetParam();
    SchemeSetup setup = MakeSetup(c.parts, c.geometry);
    if (*c.dropValue)
        setup.values.erase(c.dropValue);
    const u32 space = c.workSpace;
    if (space)
        setup.configureHost = [space](sim::Host& host) { host.SetWorkSpaceSize(space); };
    SchemeHarness h(setup);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, c.code);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, kFile);
}

SchemeGeometry With(u32 mainWords, u32 spareWords, u32 maxBad = 40) {
    SchemeGeometry g = Device();
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    g.maxBad = maxBad;
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TablePageSkipRefusalTest,
    ::testing::Values(
        BtssRefusal{"SmallPages", {{0, 9, 8}}, With(512, 16), 0, "", 553, "Page Size is not supported"},
        BtssRefusal{"NarrowSpare", {{0, 9, 8}}, With(2048, 59), 0, "", 553, "Page Size is not supported"},
        BtssRefusal{"ListOverPage",
                    {{0, 9, 8}},
                    With(2048, 64, 1021),
                    0,
                    "",
                    553,
                    "Bad block table does not fit the table page"},
        BtssRefusal{"StartAfterEnd",
                    {{20, 10, 1}},
                    Device(),
                    0,
                    "",
                    553,
                    "Partition Start Address is invalid value."},
        BtssRefusal{
            "LengthOverSize", {{0, 9, 11}}, Device(), 0, "", 553, "Partition Length is invalid value."},
        BtssRefusal{"EndPastDevice",
                    {{0, 2048, 11}},
                    Device(),
                    0,
                    "",
                    553,
                    "Partition End Address exceeds device size."},
        BtssRefusal{"NoAttribute",
                    {{0, 9, 8}},
                    Device(),
                    0,
                    "QMP Partition 16 Attribute",
                    553,
                    "Missing parameter: QMP Partition 16 Attribute"},
        BtssRefusal{"SevenPagesOfWorkSpace",
                    {{0, 9, 8}},
                    Device(),
                    7 * 2176,
                    "",
                    545,
                    "Work Space not large enough, check Database !!!"}),
    [](const ::testing::TestParamInfo<BtssRefusal>& info) { return std::string(info.param.name); });

// Eight pages of work space are enough.
TEST(TablePageSkipPagesTest, EightPagesOfWorkSpace) {
    SchemeSetup setup = MakeSetup({{0, 9, 8}});
    setup.configureHost = [](sim::Host& host) { host.SetWorkSpaceSize(8 * 2176); };
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    EXPECT_FALSE(r.error) << r.error->Describe();
}

// Every map refused in turn: 553 "Malloc is not successful." and nothing kept.
TEST(TablePageSkipPagesTest, EveryRefusedMapIsReported) {
    for (std::uint64_t n = 3; n <= 6; ++n) {
        SchemeSetup setup = MakeSetup({{0, 9, 8}});
        setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(setup);
        EXPECT_FALSE(h.Initialize()) << "call " << n;
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << "call " << n;
        EXPECT_EQ(r.error->message, "Malloc is not successful.");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

} // namespace
