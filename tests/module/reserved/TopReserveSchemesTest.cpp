// "HYUNDAI" (218) and "BCM Rererved Style" (193) on the scheme bench: the reserve's size
// from the device's, the replacements and their counts, the table pages byte for byte with
// their spare codes, the table blocks of 193 searched past bad blocks (the image blocks
// between the tables never on a bad block or under a moved table), the sockets failed for
// their table blocks, the refused layouts and host memory.
#include "module/reserved/ReserveTableFixtures.h"

#include <gmock/gmock.h>

namespace {

using namespace rsvtest;
using bbtest::Has;
using bbtest::Ranges;

constexpr u32 kHyundai = 218, kRba4Bcm = 193;

SchemeGeometry Device(u32 blocks = 2048, u32 maxBad = 40) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.maxBad = maxBad;
    return g;
}

Bytes Spare(const Bytes& page, u32 mainBytes, u32 at, u32 n) {
    return Bytes(page.begin() + mainBytes + at, page.begin() + mainBytes + at + n);
}

// ---- 218 --------------------------------------------------------------------------------

struct HyundaiCase {
    const char* name;
    u32 blocks;
    std::vector<u32> bad;
    u32 count;
    Pairs pairs;
    Bytes hamming; // spare 6-8 when the case names them
};

class HyundaiTablesTest : public ::testing::TestWithParam<HyundaiCase> {};

TEST_P(HyundaiTablesTest, TablePageAndMap) {
    const HyundaiCase& c = GetParam();
    const SchemeGeometry g = Device(c.blocks);
    const u32 B = c.blocks, rba = B - B / 1024 * 20 - 2;
    const SchemeRunResult r = RunOnce(ReserveSetup(kHyundai, g, 8, B), Bad(c.bad));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, B);
    EXPECT_EQ(Ranges(r.programSelection), "0-7, " + std::to_string(B - 2) + "-" + std::to_string(B - 1));
    EXPECT_TRUE(Has(r.eventLog, "Device Total Blocks=" + std::to_string(B) +
                                    ", Reserved Area Blocks = " + std::to_string(B - 2 - rba)));
    const Bytes want = HyundaiPage(g, c.count, c.pairs);
    EXPECT_EQ(Got(r, 0, B - 2, 0), want);
    EXPECT_EQ(Got(r, 0, B - 1, 0), want);
    if (!c.hamming.empty()) {
        EXPECT_EQ(Spare(want, 2048, 6, 3), c.hamming);
    }
    EXPECT_EQ(r.sockets[0].placement.at(B - 2), B - 2);
    EXPECT_EQ(r.sockets[0].placement.at(B - 1), B - 1);
    for (const auto& [bad, rep] : c.pairs)
        EXPECT_EQ(r.sockets[0].placement.at(bad), rep ? rep : bad) << bad;
    // Pages 1-63 are the image's (erased beyond the image's data).
    EXPECT_EQ(Got(r, 0, B - 2, 1), Bytes(g.PageBytes(), 0xFF));
    EXPECT_EQ(Got(r, 1, B - 2, 0), HyundaiPage(g, 0, {}));
}

// Bad blocks first, first + 1, .. each replaced from `top` down.
Pairs CountDown(u32 first, u32 n, u32 top) {
    Pairs p;
    for (u32 k = 0; k < n; ++k)
        p.push_back({first + k, top - k});
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HyundaiTablesTest,
    ::testing::Values(HyundaiCase{"Clean", 2048, {}, 0, {}, {0xFF, 0xFF, 0xFF}},
                      HyundaiCase{"UserBlock", 2048, {10}, 1, {{10, 2045}}, {0xA5, 0xAA, 0xAA}},
                      // 2045 is passed over and counted, and listed with no replacement.
                      HyundaiCase{
                          "UserAndReserve", 2048, {10, 2045}, 2, {{10, 2044}, {2045, 0}}, {0xCF, 0xFF, 0xC3}},
                      HyundaiCase{"FortyUserBlocks", 2048, Range(100, 139), 40, CountDown(100, 40, 2045), {}},
                      HyundaiCase{"Blocks1024", 1024, {10}, 1, {{10, 1021}}, {}},
                      HyundaiCase{"Blocks4096", 4096, {10, 4093}, 2, {{10, 4092}, {4093, 0}}, {}},
                      HyundaiCase{"Blocks1536", 1536, {10}, 1, {{10, 1533}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad table block fails the socket; the table stays mapped there; a host that stops at
// the report makes the hand-over fail.
TEST(HyundaiSchemeTest, BadTableBlockFailsTheSocket) {
    const SchemeRunResult r = RunOnce(ReserveSetup(kHyundai, Device(), 8, 2048), Bad({}, {2046}));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_TRUE(Has(r.eventLog, "BBT block 2046 is bad block on DUT3 \n"));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_EQ(r.sockets[1].placement.at(2046), 2046u);

    SchemeSetup s = ReserveSetup(kHyundai, Device(), 8, 2048);
    const auto base = s.configureHost;
    s.configureHost = [base](sim::Host& h) {
        base(h);
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    };
    const SchemeRunResult stop = RunOnce(s, Bad({2047}));
    EXPECT_EQ(stop.badBlocksReadNotify, 1);
    ASSERT_TRUE(stop.error);
}

// ---- 193 --------------------------------------------------------------------------------

struct BcmCase {
    const char* name;
    std::vector<u32> bad;
    u32 primary, duplicate;
    u32 count, next;
    Pairs pairs;
    std::vector<u32> unmapped; // logical blocks sent nowhere on the socket
    bool fails;
};

class BcmTablesTest : public ::testing::TestWithParam<BcmCase> {};

TEST_P(BcmTablesTest, TablesMapAndPage) {
    const BcmCase& c = GetParam();
    const SchemeGeometry g = Device(2048, 64);
    const SchemeRunResult r = RunOnce(GoOn(ReserveSetup(kRba4Bcm, g, 8, 1984)), Bad(c.bad));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 1986u);
    EXPECT_EQ(Ranges(r.programSelection), "0-7, 1952, 1983");
    EXPECT_EQ(r.sockets[0].placement.at(1952), c.primary);
    EXPECT_EQ(r.sockets[0].placement.at(1983), c.duplicate);
    for (u32 b : c.unmapped)
        EXPECT_TRUE(Unmapped(r, 0, b)) << b;
    for (const auto& [bad, rep] : c.pairs)
        EXPECT_EQ(r.sockets[0].placement.at(bad), rep) << bad;
    EXPECT_EQ(Has(r.eventLog, "No good block for the BBT on DUT4 \n"), c.fails);
    EXPECT_EQ(r.misCompares.size(), c.fails ? 1u : 0u);
    EXPECT_EQ(Got(r, 0, 1952, 0), BigEndianPage(g, c.count, c.next, c.pairs, true));
    if (c.duplicate != 0xFFFFFFFF) {
        EXPECT_EQ(Got(r, 0, 1983, 0), Got(r, 0, 1952, 0));
    }
    EXPECT_EQ(Got(r, 0, 1952, 1), Bytes(g.PageBytes(), 0xFF)); // the image's
    // The clean socket; its sectors 1-3 are zero, with the published code.
    const Bytes clean = Got(r, 1, 1952, 0);
    EXPECT_EQ(clean, BigEndianPage(g, 0, 2047, {}, true));
    EXPECT_EQ(Spare(clean, 2048, 16 + 9, 7), (Bytes{0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6}));
    EXPECT_TRUE(r.sockets[0].writesToBadBlocks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BcmTablesTest,
    ::testing::Values(
        BcmCase{"Clean", {}, 1952, 1983, 0, 2047, {}, {}, false},
        BcmCase{"UserAndTop", {7, 2047}, 1952, 1983, 2, 2045, {{7, 2046}}, {}, false},
        // 1952 gets a replacement from the top, but no pair.
        BcmCase{"TableBlock", {1952}, 1953, 1983, 1, 2046, {}, {1953}, false},
        BcmCase{"DuplicateBlock", {1983}, 1952, 1982, 0, 2047, {}, {1982}, false},
        BcmCase{"BetweenTables", {1960}, 1952, 1983, 0, 2047, {}, {1960}, false},
        BcmCase{"NoDuplicate", Range(1953, 1983), 1952, 0xFFFFFFFF, 0, 2047, {}, {1953, 1982, 1983}, true},
        BcmCase{"SixtyFour", Range(100, 163), 1952, 1983, 64, 1983, CountDown(100, 64, 2047), {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// 4096 blocks of 4096 + 224 bytes: a reserve of 128, the table 16 below it.
TEST(BcmSchemeTest, LargePagesAndDevice) {
    SchemeGeometry g = Device(4096);
    g.mainWords = 4096;
    g.spareWords = 224;
    const SchemeRunResult r = RunOnce(ReserveSetup(kRba4Bcm, g, 4, 3968), Bad({7}));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "0-3, 3952, 3967");
    EXPECT_EQ(Got(r, 0, 3952, 0), BigEndianPage(g, 1, 4094, {{7, 4095}}, true));
    EXPECT_TRUE(Has(r.eventLog, "Device Total Blocks=4096, Reserved Area Blocks"));
}

// A host that stops at the missing table's report makes the hand-over fail.
TEST(BcmSchemeTest, StopAtTheMissingTable) {
    SchemeSetup s = ReserveSetup(kRba4Bcm, Device(), 8, 1984);
    const auto base = s.configureHost;
    s.configureHost = [base](sim::Host& h) {
        base(h);
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    };
    const SchemeRunResult r = RunOnce(s, Bad({}, Range(1953, 1983)));
    EXPECT_EQ(r.badBlocksReadNotify, 1);
    ASSERT_TRUE(r.error);
}

// ---- Both -------------------------------------------------------------------------------

TEST(TopReserveSchemesTest, InitializeRefusals) {
    struct Case {
        const char* name;
        u32 id;
        SchemeGeometry g;
        u32 reach;
        u16 line;
        std::string message;
    };
    SchemeGeometry bigArea = Device();
    bigArea.areaBlocks = 2049;
    const Case cases[] = {
        {"218 image beyond", kHyundai, bigArea, 2048, 256, "Image blks exceed device blks"},
        {"193 image beyond", kRba4Bcm, bigArea, 1984, 283, "Image blks exceed device blks"},
        {"218 image short", kHyundai, Device(), 2047, 0, "Image does not reach the BBT blocks."},
        {"193 image short", kRba4Bcm, Device(), 1983, 0, "Image does not reach the BBT blocks."},
        // Below 1024 blocks 193 keeps no reserve: its two blocks past the user blocks would lie
        // beyond the device (fuzz_params, regression 193-no-reserve-on-a-small-device).
        {"193 no reserve on 128 blocks", kRba4Bcm, Device(128, 8), 0, 289, "RBA area exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeHarness h(ReserveSetup(c.id, c.g, 8, c.reach));
        EXPECT_FALSE(h.Initialize());
        ASSERT_TRUE(h.Result().error);
        EXPECT_EQ(h.Result().error->code, 553u);
        EXPECT_EQ(h.Result().error->file,
                  c.id == kHyundai ? "..\\BBMgr_HyundaiTelecom" : "..\\BBMgr_RBA4BCM");
        EXPECT_EQ(h.Result().error->message, c.message);
        if (c.line) {
            EXPECT_EQ(h.Result().error->line, c.line);
        }
        h.Finish();
    }
}

TEST(TopReserveSchemesTest, RefusedHostMemoryAndDestructors) {
    for (u32 id : {kHyundai, kRba4Bcm}) {
        SCOPED_TRACE(id);
        const SchemeSetup s = WholeImageSetup(id, id == kHyundai ? 2048 : 1984);
        const std::string file = id == kHyundai ? "..\\BBMgr_HyundaiTelecom" : "..\\BBMgr_RBA4BCM";
        std::vector<std::string> mine;
        for (const auto& [n, e] : bbtest::InitializeRefusals(s)) {
            EXPECT_EQ(e.code, 553u) << n;
            if (e.file == file)
                mine.push_back(e.message);
        }
        EXPECT_EQ(mine, std::vector<std::string>(8, "Malloc is not successful.")); // four maps, four pages
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        h.Finish();
        EXPECT_TRUE(Has(h.Result().debugLines, id == kHyundai ? "BBMgrHYUNDAI: dtor" : "BBMgrRBA4BCM: dtor"));
    }
}

} // namespace
