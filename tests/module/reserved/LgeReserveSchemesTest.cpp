// "RBALGE25" (275), "RBALGE22" (280) and "RBALGE14" (277) on the scheme bench: each
// socket's replacements, count and next candidate, the table blocks searched past bad
// blocks, the table pages and fillers byte for byte, the sockets failed for block 0, the
// layouts and limits refused, and every host memory request refused in turn.
#include "module/reserved/ReserveTableFixtures.h"

#include <gmock/gmock.h>

namespace {

using namespace rsvtest;
using bbtest::Has;
using bbtest::Ranges;

constexpr u32 kLge25 = 275, kLge22 = 280, kLge14 = 277;
const char kLge25File[] = "..\\BBMgr_RBA_LGE25";

SchemeGeometry Device(u32 blocks = 2048, u32 maxBad = 40) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.maxBad = maxBad;
    return g;
}

// ---- 275 and 280 ------------------------------------------------------------------------

struct LgeCase {
    const char* name;
    u32 id;
    u32 blocks;
    std::vector<u32> bad;
    u32 primary, duplicate;
    u32 count, next;
    Pairs pairs;
    std::vector<std::pair<u32, u32>> moved; // logical block, physical block
};

class LgeTablesTest : public ::testing::TestWithParam<LgeCase> {};

// Socket index 0 carries the case's bad blocks, socket 1 none: the tables, the map, the
// page 0 per socket and the filler in pages 1-63 of both table blocks.
TEST_P(LgeTablesTest, TablesMapAndPages) {
    const LgeCase& c = GetParam();
    const SchemeGeometry g = Device(c.blocks);
    const u32 user = c.id == kLge25 ? 1976 : 3952;
    const SchemeRunResult r = RunOnce(ReserveSetup(c.id, g, 4, user + 2), Bad(c.bad));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, user + 2);
    EXPECT_EQ(Ranges(r.programSelection), "0-3, " + std::to_string(user) + "-" + std::to_string(user + 1));
    EXPECT_EQ(r.sockets[0].placement.at(user), c.primary);
    EXPECT_EQ(r.sockets[0].placement.at(user + 1), c.duplicate);
    for (const auto& [logical, phys] : c.moved)
        EXPECT_EQ(r.sockets[0].placement.at(logical), phys) << logical;
    EXPECT_EQ(Got(r, 0, user, 0), BigEndianPage(g, c.count, c.next, c.pairs, false));
    EXPECT_EQ(Got(r, 0, user + 1, 0), Got(r, 0, user, 0));
    // The clean socket: the identity but for the duplicate, no pairs, every candidate left.
    EXPECT_EQ(r.sockets[1].placement.at(user + 1), c.id == kLge25 ? 1983u : 3967u);
    EXPECT_EQ(Got(r, 1, user, 0), BigEndianPage(g, 0, c.blocks - 1, {}, false));
    for (u32 page : {1u, 37u, 63u})
        for (u32 blk : {user, user + 1})
            EXPECT_EQ(Got(r, 0, blk, page), Bch4Filler(g)) << blk << "/" << page;
    EXPECT_TRUE(r.sockets[0].writesToBadBlocks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LgeTablesTest,
    ::testing::Values(
        LgeCase{"Clean", kLge25, 2048, {}, 1976, 1983, 0, 2047, {}, {{5, 5}, {1975, 1975}}},
        LgeCase{"UserAndTop", kLge25, 2048, {5, 2047}, 1976, 1983, 2, 2045, {{5, 2046}}, {{5, 2046}}},
        // A bad table block gets a pair without being counted.
        LgeCase{"TableBlock", kLge25, 2048, {1976}, 1977, 1983, 0, 2046, {{1976, 2047}}, {}},
        LgeCase{"DuplicateBlocks",
                kLge25,
                2048,
                {1982, 1983},
                1976,
                1981,
                0,
                2045,
                {{1982, 2047}, {1983, 2046}},
                {}},
        LgeCase{"ReserveOnly", kLge25, 2048, {1990, 2040}, 1976, 1983, 0, 2047, {}, {}},
        LgeCase{"Lge22Clean", kLge22, 4096, {}, 3952, 3967, 0, 4095, {}, {}},
        LgeCase{"Lge22UserAndTop", kLge22, 4096, {5, 4095}, 3952, 3967, 2, 4093, {{5, 4094}}, {{5, 4094}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A second set of devices with fewer bad blocks: nothing of the first set's pairs stays.
TEST(LgeSchemeTest, SecondSetOfDevicesStartsAfresh) {
    const SchemeGeometry g = Device();
    const SchemeRunResult r = RunSets(ReserveSetup(kLge25, g, 2, 1978), {Bad({5, 6, 7}), Bad({9})});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Got(r, 0, 1976, 0), BigEndianPage(g, 1, 2046, {{9, 2047}}, false));
    EXPECT_EQ(r.sockets[0].placement.at(5), 5u);
}

// No good block for a table: the error of scheme 275's file whichever scheme runs.
TEST(LgeSchemeTest, NoTableBlockIsTheDotError) {
    struct Case {
        const char* name;
        std::vector<u32> bad;
    };
    std::vector<u32> dupGone = Range(1976, 1981);
    dupGone.push_back(1983);
    for (const Case& c : {Case{"no primary", Range(1976, 1982)}, Case{"no duplicate", dupGone}}) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = ReserveSetup(kLge25, Device(), 2, 1978);
        s.expectCleanMemory = true;
        const SchemeRunResult r = RunOnce(s, Bad({}, c.bad));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "PowerUp");
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->line, 615u);
        EXPECT_EQ(r.error->file, kLge25File);
        EXPECT_EQ(r.error->message, ".");
    }
}

// A bad block 0 fails the socket twice (the base's line and the scheme's).
TEST(LgeSchemeTest, BlockZeroFailsTheSocket) {
    const SchemeRunResult r = RunOnce(ReserveSetup(kLge25, Device(), 2, 1978), Bad({}, {}, {0}));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_TRUE(Has(r.eventLog, "Block 0 is bad on Skt2"));
    EXPECT_TRUE(Has(r.eventLog, "0 block is bad block on DUT2 \n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    for (const auto& m : r.misCompares) {
        EXPECT_EQ(m.socketMask, 0x04);
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
    }
    EXPECT_FALSE(r.sockets[2].active);
}

// A 16-bit device gets the same page bytes: nothing is swapped.
TEST(LgeSchemeTest, SixteenBitDeviceBytesUnchanged) {
    SchemeGeometry g = Device();
    g.widthBits = 16;
    g.mainWords = 1024;
    g.spareWords = 64;
    const SchemeRunResult r = RunOnce(ReserveSetup(kLge25, g, 2, 1978), Bad({5, 2047}));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Got(r, 0, 1976, 0), BigEndianPage(Device(), 2, 2045, {{5, 2046}}, false));
    EXPECT_EQ(Got(r, 0, 1976, 1), Bch4Filler(Device()));
}

// What Initialize refuses, each 553 from the scheme's file and line, and the layout lines
// it posts first.
TEST(LgeSchemeTest, InitializeRefusals) {
    struct Case {
        const char* name;
        u32 id;
        SchemeGeometry g;
        u32 dataBlocks, reach;
        u16 line;
        const char* file;
        std::string message;
    };
    SchemeGeometry bigArea = Device();
    bigArea.areaBlocks = 2049;
    SchemeGeometry small = Device();
    small.mainWords = 512;
    small.spareWords = 16;
    SchemeGeometry smallMax = small;
    smallMax.maxBad = 64;
    SchemeGeometry many = Device(2048, 300);
    const Case cases[] = {
        {"image beyond the device", kLge25, bigArea, 2, 1978, 306, kLge25File,
         "Image blks exceed device blks"},
        {"LGE22 on 2048 blocks", kLge22, Device(), 2, 1978, 267, "..\\BBMgr_RBA_LGE22",
         "RBA area exceeds device size."},
        {"LGE22 image beyond", kLge22, bigArea, 2, 1978, 261, "..\\BBMgr_RBA_LGE22",
         "Image blks exceed device blks"},
        {"image short of the tables", kLge25, Device(), 8, 1977, 0, kLge25File,
         "Image does not reach the BBT blocks."},
        // The reserve's 64 lower the limit, but the 512-byte page holds only 62 pairs.
        {"table capacity", kLge25, smallMax, 2, 1978, 0, kLge25File,
         "Bad block limit 64 exceeds the 62 entries of the table page"},
        {"LGE14 image beyond", kLge14, bigArea, 2, 960, 343, "..\\BBMgr_RBA_LGE14",
         "Image blks exceed device blks"},
        {"LGE14 on 512 blocks", kLge14, Device(512), 2, 960, 349, "..\\BBMgr_RBA_LGE14",
         "RBA area exceeds device size."},
        {"LGE14 limit 300", kLge14, many, 2, 960, 0, "..\\BBMgr_RBA_LGE14",
         "Bad block limit 300 exceeds the 254 entries of the table page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeSetup s = ReserveSetup(c.id, c.g, c.dataBlocks, c.reach);
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Result();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, c.file);
        EXPECT_EQ(r.error->message, c.message);
        if (c.line) {
            EXPECT_EQ(r.error->line, c.line);
        }
        if (c.id == kLge22 && c.g.areaBlocks == 0) {
            EXPECT_TRUE(Has(r.eventLog, "Device Total Blocks=2048, Reserved Area Blocks = -1920"));
            EXPECT_TRUE(Has(r.eventLog, "User Block Start=0"));
        }
        h.Finish();
    }
    // Within the reserve's 64 the 512-byte page is taken.
    SchemeSetup ok = ReserveSetup(kLge25, small, 2, 1978);
    SchemeHarness h(ok);
    EXPECT_TRUE(h.Initialize());
    h.Finish();
}

// Every host memory request of Initialize refused in turn: 553 "Malloc is not
// successful." from the scheme's file, 277's filler page with its own text; a second
// Initialize asks for nothing more.
TEST(LgeSchemeTest, RefusedHostMemory) {
    for (u32 id : {kLge25, kLge14}) {
        SCOPED_TRACE(id);
        const SchemeSetup s = WholeImageSetup(id, id == kLge25 ? 1978 : 960);
        const std::string file = id == kLge25 ? kLge25File : "..\\BBMgr_RBA_LGE14";
        std::vector<std::string> mine;
        for (const auto& [n, e] : bbtest::InitializeRefusals(s)) {
            EXPECT_EQ(e.code, 553u) << n;
            if (e.file == file)
                mine.push_back(e.message);
        }
        // Four maps, four table pages, the filler.
        std::vector<std::string> want(8, "Malloc is not successful.");
        want.push_back(id == kLge14 ? "No enough space for malloc m_PBankpage."
                                    : "Malloc is not successful.");
        EXPECT_EQ(mine, want);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        const u64 before = h.host().Memory().MallocCalls();
        h.Scheme()->Initialize();
        EXPECT_EQ(h.host().Memory().MallocCalls(), before);
        h.Finish();
        const std::string dtor = id == kLge25 ? "BBMgrRBALGE25: dtor" : "BBMgrRBALGE14: dtor";
        EXPECT_TRUE(Has(h.Result().debugLines, dtor));
        EXPECT_TRUE(Has(h.Result().debugLines, "BadBlockMgr: dtor"));
    }
    SchemeHarness h22(ReserveSetup(kLge22, Device(4096), 2, 3954));
    ASSERT_TRUE(h22.Initialize());
    h22.Finish();
    EXPECT_TRUE(Has(h22.Result().debugLines, "BBMgrRBALGE25: dtor"));
}

// ---- 277 --------------------------------------------------------------------------------

struct Lge14Case {
    const char* name;
    std::vector<u32> bad;
    u32 count, next;
    Pairs pairs;
};

class Lge14TablesTest : public ::testing::TestWithParam<Lge14Case> {};

TEST_P(Lge14TablesTest, StreamChunksAndMap) {
    const Lge14Case& c = GetParam();
    const SchemeGeometry g = Device();
    const SchemeRunResult r = RunOnce(GoOn(ReserveSetup(kLge14, g, 8, 960)), Bad(c.bad));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 960u);
    EXPECT_EQ(Ranges(r.programSelection), "0-7");
    EXPECT_EQ(Got(r, 0, 0, 0), ChunkPage(g, c.count, c.next, c.pairs));
    EXPECT_EQ(Got(r, 0, 0, 1), ChunkFiller(g));
    EXPECT_EQ(Got(r, 0, 0, 63), ChunkFiller(g));
    EXPECT_EQ(r.sockets[0].placement.at(0), 0u);
    for (const auto& [bad, rep] : c.pairs)
        if (bad != 0) {
            EXPECT_EQ(r.sockets[0].placement.at(bad), rep);
        }
    EXPECT_EQ(r.sockets[0].placement.at(959), 959u);
    EXPECT_EQ(Got(r, 1, 0, 0), ChunkPage(g, 0, 2047, {}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lge14TablesTest,
                         ::testing::Values(Lge14Case{"Clean", {}, 0, 2047, {}},
                                           Lge14Case{"UserBlock", {5}, 1, 2046, {{5, 2047}}},
                                           Lge14Case{"UserAndTop", {5, 2047}, 2, 2045, {{5, 2046}}},
                                           Lge14Case{"BlockZero", {0}, 1, 2046, {{0, 2047}}},
                                           Lge14Case{"ReserveOnly", {960, 2000}, 0, 2047, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// 277's own acceptance check: a bad block 0 is the scheme's ("0 block is bad block on
// DUT%d \n", after the map is built), never the base's, even inside the required-good area;
// another block there fails the socket; a host that stops at a report builds nothing more.
TEST(Lge14SchemeTest, OwnChecksAndBlockZero) {
    SchemeSetup s = ReserveSetup(kLge14, Device(), 8, 960);
    s.values["Required good block area: Start block"] = 0;
    s.values["Required good block area: Number of blocks"] = 4;
    const SchemeRunResult r = RunOnce(s, Bad({0}, {3}));
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_FALSE(Has(r.eventLog, "Block 0 is bad on Skt4"));
    EXPECT_TRUE(Has(r.eventLog, "0 block is bad block on DUT4 \n"));
    EXPECT_TRUE(Has(r.eventLog, "Bad block in Required good block area on Skt3"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_FALSE(r.sockets[0].active);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_TRUE(r.sockets[2].active);

    SchemeSetup stop = ReserveSetup(kLge14, Device(), 8, 960);
    const auto base = stop.configureHost;
    stop.configureHost = [base](sim::Host& h) {
        base(h);
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    };
    const SchemeRunResult z = RunOnce(stop, Bad({}, {0}));
    EXPECT_EQ(z.badBlocksReadNotify, 1);
    ASSERT_TRUE(z.error);
    EXPECT_EQ(z.error->code, 553u);
}

} // namespace
