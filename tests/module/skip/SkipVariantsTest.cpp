// The skip variants on the scheme bench: the zoned skips (zone translations, the 1024-block
// minimum, the partial top zone, the per-zone limit), the page rules for multi-level-cell
// devices (fixed lists of logical block 0, the all-0xFF pages of programming), the ignore
// scheme's per-socket drops, the block-0 variants, the block-0-only selection and the skip
// with one more logical block; their refused allocations, destructor lines and entries.
#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"
#include "badblock/skip/BBMgr_None_IgnoreBB.h"
#include "badblock/skip/BBMgr_Skip_MLC3.h"
#include "badblock/skip/BBMgr_Skip_With_ReedSolomonECC.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using skiptest::Geometry;
using skiptest::MakeSetup;
using skiptest::Range;

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kZone = 21, kZone2 = 54, kMlc = 98, kMlc2 = 138, kMlc3 = 139, kMlc4 = 176, kMlc5 = 186;
constexpr u32 kBlock0Only = 209, kOmap = 228, kReedSolomon = 242, kCheckEcc = 254, kIgnore = 273;

std::vector<u32> Join(std::vector<u32> a, const std::vector<u32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
    return std::size_t(std::count(lines.begin(), lines.end(), text));
}

bool Blank(const std::vector<u8>& bytes, std::size_t from, std::size_t n) {
    if (from + n > bytes.size())
        return false;
    return std::all_of(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + n),
                       [](u8 v) { return v == 0xFF; });
}

// ---- Zoned skips ----

struct ZoneCase {
    const char* name;
    u32 id;
    u32 blocks;
    std::vector<u32> bad; // on socket index 0
    u32 progBlocks;
    std::vector<std::pair<u32, u32>> placement; // logical -> physical on socket index 0
};

class ZoneTranslationTest : public ::testing::TestWithParam<ZoneCase> {};

// Each zone's logical blocks skip that zone's bad blocks only, from the zone's first block;
// the other sockets keep the plain zone placement.
TEST_P(ZoneTranslationTest, LogicalBlocksStayInTheirZone) {
    const ZoneCase& c = GetParam();
    SchemeDevices devices;
    devices.badBlocks[0] = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(c.id, Geometry(c.blocks), 4), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, c.progBlocks);
    EXPECT_EQ(r.readBlocks, c.progBlocks);
    for (const auto& [logical, physical] : c.placement)
        EXPECT_EQ(r.sockets[0].placement.at(logical), physical) << "logical " << logical;
    // Socket index 1 has no bad block: the zone's blocks in order, the rest of the zone free.
    const u32 first = c.id == kZone ? 1001 : 1000;
    EXPECT_EQ(r.sockets[1].placement.at(first - 1), first - 1);
    if (c.progBlocks > first) {
        EXPECT_EQ(r.sockets[1].placement.at(first), 1024u);
    }
}

const ZoneCase kZoneCases[] = {
    {"Skip2001Blocks", kZone, 2048, {}, 2001, {{0, 0}, {1000, 1000}, {1001, 1024}, {2000, 2023}}},
    {"SkipBad1024", kZone, 2048, {1024}, 2001, {{1000, 1000}, {1001, 1025}, {2000, 2024}}},
    {"SkipBad5", kZone, 2048, {5}, 2001, {{4, 4}, {5, 6}, {1000, 1001}, {1001, 1024}}},
    {"SkipRunOfBad", kZone, 2048, {1000, 1001}, 2001, {{999, 999}, {1000, 1002}, {1001, 1024}}},
    {"SkipOneZone", kZone, 1024, {}, 1001, {{1000, 1000}}},
    {"SkipPartialTopZone", kZone, 2500, {1030}, 2453, {{2000, 2024}, {2001, 2048}, {2452, 2499}}},
    {"Skip2000Blocks", kZone2, 2048, {}, 2000, {{999, 999}, {1000, 1024}, {1999, 2023}}},
    {"Skip2Bad5", kZone2, 2048, {5}, 2000, {{5, 6}, {999, 1000}, {1000, 1024}}},
    {"Skip2LowerZoneNeverCounts", kZone2, 2048, {1023, 1024}, 2000, {{999, 999}, {1000, 1025}}},
    {"Skip2OneZone", kZone2, 1024, {}, 1000, {{999, 999}}},
    {"Skip2PartialTopZone", kZone2, 2500, {}, 2452, {{1999, 2023}, {2000, 2048}, {2451, 2499}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ZoneTranslationTest, ::testing::ValuesIn(kZoneCases),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) { return info.param.name; });

// Fewer than 1024 blocks hold no whole zone: 553 from Initialize at the scheme's line.
TEST(ZoneSkipTest, ADeviceWithoutAWholeZoneIsRefused) {
    for (const auto& [id, line, file] : {std::tuple{kZone, 227, "..\\BBMgr_1000_Logical_Block_Skip"},
                                         std::tuple{kZone2, 226, "..\\BBMgr_1000_Logical_Block_Skip_2"}}) {
        SchemeHarness h(MakeSetup(id, Geometry(1023), 2));
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << id;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->line, line);
        EXPECT_EQ(r.error->file, file);
        EXPECT_EQ(r.error->message, "Device does not contain the correct number of blocks for this method");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

struct ZoneLimitCase {
    const char* name;
    u32 id;
    unsigned socket;
    std::vector<u32> bad;
    const char* message; // null: no socket failed
};

class ZoneLimitTest : public ::testing::TestWithParam<ZoneLimitCase> {};

// A zone with more listed bad blocks than the limit (22 for the first scheme, the zone's 24
// spare blocks for the second) fails its socket once, named by socket index + 1; the others
// go on and are placed.
TEST_P(ZoneLimitTest, OneMessagePerSocketOverTheLimit) {
    const ZoneLimitCase& c = GetParam();
    SchemeDevices devices;
    devices.badBlocks[c.socket] = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(c.id, Geometry(2048, 1, 60), 4), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    if (!c.message) {
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_TRUE(r.sockets[c.socket].active);
        return;
    }
    EXPECT_THAT(r.eventLog, Contains(std::string(c.message)));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, u8(1u << c.socket));
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_FALSE(r.sockets[c.socket].active);
    const unsigned other = (c.socket + 1) % 4;
    EXPECT_TRUE(r.sockets[other].active);
    EXPECT_EQ(r.sockets[other].placement.at(1500), c.id == kZone ? 1523u : 1524u);
}

const ZoneLimitCase kZoneLimitCases[] = {
    {"Skip22InZone1Pass", kZone, 0, Range(1024, 22), nullptr},
    {"Skip23InZone1Fail", kZone, 0, Range(1024, 23), "Too many bad blocks in DUT1 (Zone 1: 23 blks)"},
    {"Skip23InZone0Fail", kZone, 2, Range(1, 23), "Too many bad blocks in DUT3 (Zone 0: 23 blks)"},
    {"SkipTwoZonesOverOneMessage", kZone, 1, Join(Range(1, 23), Range(1024, 23)),
     "Too many bad blocks in DUT2 (Zone 0: 23 blks)"},
    {"Skip2_24InZone0Pass", kZone2, 0, Range(1, 24), nullptr},
    {"Skip2_25InZone0Fail", kZone2, 1, Range(1, 25), "Too many bad blocks in DUT2 (Zone 0: 25 blks)"},
    {"Skip2_25InTopZoneFail", kZone2, 3, Range(1024, 25), "Too many bad blocks in DUT4 (Zone 1: 25 blks)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ZoneLimitTest, ::testing::ValuesIn(kZoneLimitCases),
                         [](const ::testing::TestParamInfo<ZoneLimitCase>& info) { return info.param.name; });

// A socket over the limit in the top zone cannot hold that zone's last logical blocks.
// Taken out of the run, it ends nobody's job; kept in the run by the host, its placement
// beyond the device is error 40 at the scheme's line.
TEST(ZoneSkipTest, AFailedSocketBeyondTheDeviceEndsTheJobOnlyWhileInTheRun) {
    for (const auto& [id, line, file] : {std::tuple{kZone, 336, "..\\BBMgr_1000_Logical_Block_Skip"},
                                         std::tuple{kZone2, 335, "..\\BBMgr_1000_Logical_Block_Skip_2"}}) {
        SCOPED_TRACE(id);
        SchemeDevices devices;
        devices.badBlocks[0] = Range(1024, 30);
        const SchemeRunResult out = SchemeHarness::Run(MakeSetup(id, Geometry(2048), 4), devices);
        ASSERT_FALSE(out.error) << out.error->Describe();
        EXPECT_EQ(out.misCompares.size(), 1u);
        EXPECT_EQ(out.sockets[1].placement.back(), 2023u);

        SchemeSetup kept = MakeSetup(id, Geometry(2048), 4);
        kept.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::Continue); };
        const SchemeRunResult in = SchemeHarness::Run(kept, devices);
        ASSERT_TRUE(in.error);
        EXPECT_EQ(in.error->code, 40u);
        EXPECT_EQ(in.error->line, line);
        EXPECT_EQ(in.error->file, file);
        EXPECT_FALSE(in.error->hasMessage);
    }
}

// "Bad Block Marker Offset" 1 moves the mark read to spare byte 53 on 2048-word pages and
// is refused on any other; other values leave the engine's position.
TEST(ZoneSkipTest, MarkerOffsetParameter) {
    struct Case {
        u32 value;
        u32 mainWords;
        u32 offset; // 0xFFFF: refused
    };
    for (const Case& c : {Case{1, 2048, 53}, Case{0, 2048, 0}, Case{2, 2048, 0}, Case{1, 1024, 0xFFFF}}) {
        SchemeGeometry g = Geometry(1024);
        g.mainWords = c.mainWords;
        SchemeSetup s = MakeSetup(kZone, g, 2);
        s.values["Bad Block Marker Offset"] = c.value;
        SchemeHarness h(s);
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        if (c.offset == 0xFFFF) {
            EXPECT_FALSE(ok);
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->line, 155);
            EXPECT_EQ(r.error->message, "Invalid setting for \"BB Marker Offset\"");
        } else {
            EXPECT_TRUE(ok) << c.value;
            EXPECT_EQ(r.markOffset, c.offset) << c.value;
        }
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

// ---- Page rules ----

struct ListCase {
    u32 id;
    u32 pages;
    std::vector<u32> blank; // pages of logical block 0 left unprogrammed
};

class MlcListTest : public ::testing::TestWithParam<ListCase> {};

// The listed pages of logical block 0 get no data on any socket, wherever that block lands;
// logical block 1 is programmed whole; read-back returns what the devices hold there.
TEST_P(MlcListTest, ListedPagesOfLogicalBlockZeroStayBlank) {
    const ListCase& c = GetParam();
    SchemeSetup s = MakeSetup(c.id, Geometry(32, c.pages, 4), 2);
    SchemeDevices devices;
    devices.badBlocks[1] = {1};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    const u32 pageBytes = s.geometry.PageBytes();
    for (unsigned k = 0; k < 4; ++k) {
        const bbtest::SchemeSocket& sk = r.sockets[k];
        for (u32 p = 0; p < c.pages; ++p) {
            const bool blank = std::find(c.blank.begin(), c.blank.end(), p) != c.blank.end();
            EXPECT_EQ(sk.Page(0, p) == nullptr, blank) << "socket " << k << " page " << p;
            ASSERT_NE(sk.Page(1, p), nullptr) << "socket " << k << " page " << p;
            EXPECT_EQ(sk.Page(1, p)->physBlk, k == 1 ? 2u : 1u);
            const std::size_t at = std::size_t(p) * pageBytes;
            ASSERT_GE(sk.readBack.size(), at + pageBytes);
            if (blank)
                EXPECT_TRUE(Blank(sk.readBack, at, pageBytes)) << "socket " << k << " page " << p;
            else
                EXPECT_TRUE(std::equal(sk.readBack.begin() + std::ptrdiff_t(at),
                                       sk.readBack.begin() + std::ptrdiff_t(at + pageBytes),
                                       s.image.begin() + std::ptrdiff_t(at)))
                    << "socket " << k << " page " << p;
        }
        EXPECT_EQ(sk.pages.size(), 2 * c.pages - c.blank.size());
    }
}

const std::vector<u32> kLate = {4, 5, 6, 7, 8, 9, 126, 127};
const ListCase kListCases[] = {
    {kMlc, 128, {2, 3, 4, 5, 126, 127}},
    {kMlc, 64, {2, 3, 4, 5}},
    {kMlc2, 128, kLate},
    {kMlc4, 128, kLate},
    {kMlc5, 128, kLate},
    {kMlc2, 64, {4, 5, 6, 7, 8, 9}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MlcListTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return "Id" + std::to_string(info.param.id) + "Pages" +
                                    std::to_string(info.param.pages);
                         });

// An image page of 0xFF throughout (main and spare) is left out while programming, with its
// debug line; one that differs in a single byte, in the spare area or in the second half of
// a 16-bit device's page, is programmed. Outside programming every page is handed out.
TEST(Mlc3Test, AllBlankImagePagesAreLeftOutOfProgrammingOnly) {
    for (u8 width : {u8(8), u8(16)}) {
        SCOPED_TRACE(int(width));
        SchemeGeometry g = Geometry(32, 8, 4);
        if (width == 16) {
            g.widthBits = 16;
            g.mainWords = 1024;
            g.spareWords = 64;
        }
        const SchemeSetup s = skiptest::BlankPagesSetup(kMlc3, g);
        const u32 pb = g.PageBytes();
        SchemeDevices devices;
        devices.badBlocks[2] = {1};
        ose::debug_clear();
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(devices));
        ASSERT_TRUE(h.Erase());
        ASSERT_TRUE(h.Program());
        for (unsigned k = 0; k < 4; ++k) {
            const bbtest::SchemeSocket& sk = h.Result().sockets[k];
            EXPECT_EQ(sk.Page(0, 3), nullptr);
            EXPECT_EQ(sk.Page(1, 1), nullptr);
            EXPECT_NE(sk.Page(0, 5), nullptr);
            EXPECT_NE(sk.Page(0, 6), nullptr);
            EXPECT_EQ(sk.pages.size(), 14u);
        }
        ASSERT_NE(h.Result().sockets[2].Page(1, 0), nullptr);
        EXPECT_EQ(h.Result().sockets[2].Page(1, 0)->physBlk, 2u);
        const std::vector<std::string> debug = h.Result().debugLines;
        EXPECT_EQ(CountLines(debug, "Page Skip on Blk = 0, Page = 3"), 1u);
        EXPECT_EQ(CountLines(debug, "Page Skip on Blk = 1, Page = 1"), 1u);
        EXPECT_THAT(debug, Not(Contains(std::string("Page Skip on Blk = 0, Page = 5"))));

        // Verify (any operation but programming) compares the blank pages too.
        h.host().SetCurOperation(4);
        std::vector<u8> buffer(s.image.begin(), s.image.begin() + std::ptrdiff_t(2 * 8 * pb));
        ImagePageInfo window{};
        window.beg_data_p = buffer.data();
        window.end_data_p = buffer.data() + buffer.size() - 1;
        window.num_sectors = 2;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        u8* data[4] = {};
        h.Scheme()->PageDataGet(0, 3, mode, data, window);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_EQ(data[0], buffer.data() + 3 * pb);
        ASSERT_TRUE(h.Read(0));
        ASSERT_TRUE(h.PowerDown());
        const SchemeRunResult& r = h.Finish();
        EXPECT_TRUE(Blank(r.sockets[0].readBack, 3 * pb, pb));
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

// The blank page refused by the host: 553 while the scheme is built, nothing kept.
TEST(Mlc3Test, ARefusedBlankPageIsError553) {
    u64 call = 0;
    {
        SchemeHarness h(MakeSetup(kMlc3, Geometry(32, 8, 4), 2));
        ASSERT_TRUE(h.Initialize());
        const auto* scheme = static_cast<const BBMgr_Skip_MLC3*>(h.Scheme());
        for (const sim::MemoryAccount::Block& b : h.host().LiveAllocations())
            if (b.address == scheme->m_blank_page)
                call = b.callNo;
    }
    ASSERT_NE(call, 0u);
    SchemeSetup s = MakeSetup(kMlc3, Geometry(32, 8, 4), 2);
    s.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
    SchemeHarness h(s);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, "..\\BBMgr_Skip_MLC3");
    EXPECT_EQ(r.error->message, "Malloc is not successful.");
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

// ---- Ignore bad blocks ----

// A block bad on one socket is left out there, per socket, and programmed on the others; the
// debug line names the host socket once a block. Block 0 is programmed even where it is bad,
// and bad blocks beyond the list's m_blk_bad_max + 1 entries are left out as well.
TEST(IgnoreBadBlocksTest, BadBlocksAreLeftOutOnTheirSocketOnly) {
    SchemeSetup s = MakeSetup(kIgnore, Geometry(64, 4, 2), 16);
    SchemeDevices devices;
    devices.badBlocks[1] = {7};
    devices.badBlocks[2] = {0};
    devices.badBlocks[3] = {3, 5, 9, 11, 13};
    ose::debug_clear();
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 64u);
    for (unsigned k : {0u, 2u, 3u}) {
        ASSERT_NE(r.sockets[k].Page(7, 2), nullptr) << k;
        EXPECT_EQ(r.sockets[k].Page(7, 2)->physBlk, 7u);
    }
    EXPECT_EQ(r.sockets[1].Page(7, 0), nullptr);
    EXPECT_EQ(r.sockets[1].Page(7, 3), nullptr);
    EXPECT_EQ(r.sockets[1].placement[7], 0u) << "a bad block translates to block 0 there";
    EXPECT_EQ(CountLines(r.debugLines, "   Drop Block 7, Skt 3"), 1u);

    ASSERT_NE(r.sockets[2].Page(0, 0), nullptr);
    EXPECT_EQ(r.sockets[2].writesToBadBlocks, std::vector<u32>{0});

    EXPECT_EQ(r.sockets[3].listed.size(), 3u);
    EXPECT_THAT(r.sockets[3].writesToBadBlocks, IsEmpty());
    for (u32 b : {3u, 5u, 9u, 11u, 13u}) {
        EXPECT_EQ(r.sockets[3].Page(b, 0), nullptr) << b;
        EXPECT_THAT(r.debugLines, Contains("   Drop Block " + std::to_string(b) + ", Skt 1"));
    }
    EXPECT_EQ(r.sockets[3].pages.size(), (16u - 5u) * 4u);
}

// Each of the four maps refused in turn: 553, and what was taken comes back.
TEST(IgnoreBadBlocksTest, EveryRefusedMapIsError553) {
    std::vector<u64> calls;
    {
        SchemeHarness h(MakeSetup(kIgnore, Geometry(64, 4, 2), 4));
        ASSERT_TRUE(h.Initialize());
        const auto* scheme = static_cast<const BBMgr_None_IgnoreBB*>(h.Scheme());
        for (const sim::MemoryAccount::Block& b : h.host().LiveAllocations())
            for (const u32* map : scheme->m_dwBlockMap)
                if (b.address == map)
                    calls.push_back(b.callNo);
    }
    ASSERT_EQ(calls.size(), 4u);
    for (u64 call : calls) {
        SchemeSetup s = MakeSetup(kIgnore, Geometry(64, 4, 2), 4);
        s.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error) << call;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_None_IgnoreBB");
        EXPECT_EQ(r.error->message, "Malloc is not successful.");
        EXPECT_THAT(r.memoryProblems, IsEmpty());
    }
}

TEST(IgnoreBadBlocksTest, MarkerOffsetOneReadsTheMarkAt48) {
    SchemeSetup s = MakeSetup(kIgnore, Geometry(64, 4, 2), 4);
    s.values["Bad Block Marker Offset"] = 1;
    const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.markOffset, 48u);
}

// ---- Block 0 only ----

// Every Initialize selects block 0 and deselects blocks 1 to the last but one; the last
// keeps the host's setting. Only image block 0 is programmed, on each socket's first good
// block.
TEST(Block0OnlyTest, OnlyBlockZeroIsProgrammed) {
    for (bool lastSelected : {true, false}) {
        SCOPED_TRACE(lastSelected);
        SchemeGeometry g = Geometry(2048, 1, 40);
        g.areaBlocks = 300;
        SchemeSetup s = MakeSetup(kBlock0Only, g, 300);
        s.configureHost = [lastSelected](sim::Host& h) {
            h.SectorSelectSet(SELECT_MAP_PROGRAM, 0, false);
            h.SectorSelectSet(SELECT_MAP_PROGRAM, 2047, lastSelected);
            h.SectorSelectCommit();
        };
        SchemeDevices devices;
        devices.badBlocks[1] = {1, 2};
        ose::debug_clear();
        const SchemeRunResult r = SchemeHarness::Run(s, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        ASSERT_EQ(r.programSelection.size(), 2048u);
        EXPECT_TRUE(r.programSelection[0]);
        EXPECT_EQ(std::count(r.programSelection.begin() + 1, r.programSelection.begin() + 2047, true), 0);
        EXPECT_EQ(bool(r.programSelection[2047]), lastSelected);
        EXPECT_EQ(r.progBlocks, 300u);
        for (unsigned k = 0; k < 4; ++k) {
            ASSERT_EQ(r.sockets[k].pages.size(), 1u) << k;
            EXPECT_EQ(r.sockets[k].pages[0].logBlk, 0u);
            EXPECT_EQ(r.sockets[k].pages[0].physBlk, 0u);
        }
        EXPECT_EQ(r.sockets[1].placement[1], 3u);
        EXPECT_THAT(r.debugLines, Contains("BBMgr_Block0OnlyType: construct"));
        EXPECT_EQ(std::count_if(r.debugLines.begin(), r.debugLines.end(),
                                [](const std::string& l) {
                                    return l.rfind("*******StdNand was built at ", 0) == 0 && l.size() > 50 &&
                                           l.compare(l.size() - 19, 19, "*******************") == 0;
                                }),
                  1);
    }
}

// ---- Block 0 on block 0 ----

// Logical block 0 on physical block 0 of every socket, the rest skipping from block 0.
// The first scheme fails a socket whose block 0 is bad and erases the whole device; the
// second programs block 0 anyway and erases only the image's blocks.
TEST(BlockZeroSkipTest, LogicalZeroOnPhysicalZero) {
    for (u32 id : {kOmap, kCheckEcc}) {
        SCOPED_TRACE(id);
        SchemeSetup s = MakeSetup(id, Geometry(64, 4, 8), 6);
        SchemeDevices devices;
        devices.badBlocks[0] = {0};
        devices.badBlocks[1] = {1};
        const SchemeRunResult r = SchemeHarness::Run(s, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.progBlocks, 56u);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(r.sockets[k].placement[0], 0u) << k;
        EXPECT_EQ(r.sockets[1].placement[1], 2u);
        EXPECT_EQ(r.sockets[1].placement[2], 3u);
        EXPECT_EQ(r.sockets[2].placement[1], 1u);
        ASSERT_NE(r.sockets[1].Page(1, 0), nullptr);
        EXPECT_EQ(r.sockets[1].Page(1, 0)->physBlk, 2u);
        const std::vector<u32>& erased1 = r.sockets[1].erased;
        if (id == kOmap) {
            EXPECT_THAT(r.eventLog, Contains(std::string("Block 0 is bad on Skt4")));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
            EXPECT_FALSE(r.sockets[0].active);
            EXPECT_THAT(erased1, Contains(60u));
        } else {
            EXPECT_THAT(r.misCompares, IsEmpty());
            EXPECT_TRUE(r.sockets[0].active);
            ASSERT_NE(r.sockets[0].Page(0, 0), nullptr);
            EXPECT_EQ(r.sockets[0].Page(0, 0)->physBlk, 0u);
            ASSERT_NE(r.sockets[0].Page(1, 0), nullptr);
            EXPECT_EQ(r.sockets[0].Page(1, 0)->physBlk, 2u);
            EXPECT_EQ(r.sockets[0].writesToBadBlocks, std::vector<u32>{0});
            EXPECT_THAT(r.sockets[0].erased, Contains(0u));
            EXPECT_THAT(r.sockets[0].erased, Not(Contains(1u)));
            EXPECT_THAT(erased1, Not(Contains(1u)));
            EXPECT_THAT(erased1, Not(Contains(60u)));
            EXPECT_THAT(erased1, Contains(56u));
            EXPECT_THAT(erased1, Not(Contains(57u)));
        }
    }
}

// Both keep the other reasons of the acceptance check.
TEST(BlockZeroSkipTest, RequiredGoodAreaStillFails) {
    for (u32 id : {kOmap, kCheckEcc}) {
        SchemeSetup s = MakeSetup(id, Geometry(64, 4, 8), 6);
        s.values["Required good block area: Start block"] = 2;
        s.values["Required good block area: Number of blocks"] = 2;
        SchemeDevices devices;
        devices.badBlocks[2] = {0, 3};
        const SchemeRunResult r = SchemeHarness::Run(s, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        const std::string want =
            id == kOmap ? "Block 0 is bad on Skt2" : "Bad block in Required good block area on Skt2";
        EXPECT_THAT(r.eventLog, Contains(want)) << id;
        EXPECT_EQ(r.misCompares.size(), 1u);
    }
}

// ---- One logical block more ----

// With 2048 blocks and 40 accepted bad blocks, 2009 logical blocks: a socket with 40 bad
// blocks cannot hold the last one and is failed at the hand-over, the others finish; an
// image short of the last block fails nobody.
TEST(ReedSolomonSkipTest, ASocketShortOfTheLastBlockIsFailedBeforePlacement) {
    struct Case {
        u32 imageBlocks;
        bool fails;
    };
    for (const Case c : {Case{2048, true}, Case{2009, true}, Case{2008, false}}) {
        SCOPED_TRACE(c.imageBlocks);
        SchemeSetup s = MakeSetup(kReedSolomon, Geometry(2048, 1, 40), c.imageBlocks);
        SchemeDevices devices;
        devices.badBlocks[0] = Range(1, 40);
        devices.badBlocks[1] = Range(100, 39);
        ose::debug_clear();
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(devices));
        // An image short of the last block never asks for it; only a longer one is placed whole.
        if (c.fails) {
            ASSERT_TRUE(h.Translate());
        }
        const SchemeRunResult& r = h.Result();
        ASSERT_FALSE(r.error) << r.error->Describe();
        if (c.fails) {
            EXPECT_EQ(r.progBlocks, 2009u);
            EXPECT_EQ(r.readBlocks, 2009u);
            EXPECT_THAT(r.eventLog,
                        Contains(std::string("Not enough good blocks on Skt4, need:2009 blocks")));
            ASSERT_EQ(r.misCompares.size(), 1u);
            EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
            EXPECT_EQ(r.misCompares[0].address, 0u);
            EXPECT_EQ(r.misCompares[0].value, 1u);
            EXPECT_FALSE(r.sockets[0].active);
            EXPECT_EQ(r.sockets[1].placement[2008], 2047u);
            EXPECT_EQ(r.sockets[2].placement[2008], 2008u);
        } else {
            EXPECT_THAT(r.misCompares, IsEmpty());
        }
        EXPECT_THAT(r.debugLines, Contains("BBMgr_Skip_With_Hamming_ECC::Initialize"));
        EXPECT_THAT(r.debugLines, Contains("m_bSetBBTable = 1"));
    }
}

// No bad block accepted: the block beyond the empty reserve would lie beyond the device, so
// the count stops at the device (fuzz_params regression 242-count-beyond-device). A socket
// with a bad block fails the acceptance check; the others hold a whole-device image, the
// last logical block on the last block.
TEST(ReedSolomonSkipTest, NoAcceptedBadBlockCountsTheDeviceAtMost) {
    for (const u32 imageBlocks : {16u, 2048u}) {
        SCOPED_TRACE(imageBlocks);
        SchemeDevices devices;
        devices.badBlocks[0] = {700};
        SchemeHarness h(MakeSetup(kReedSolomon, Geometry(2048, 1, 0), imageBlocks));
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(devices));
        ASSERT_TRUE(h.Translate());
        const SchemeRunResult& r = h.Result();
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.progBlocks, 2048u);
        EXPECT_EQ(r.readBlocks, 2048u);
        EXPECT_THAT(r.findings, IsEmpty());
        EXPECT_THAT(r.eventLog, Contains(std::string("To many bad blocks on Skt4, need:2 blocks")));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
        for (unsigned s = 1; s < 4; ++s) {
            EXPECT_TRUE(r.sockets[s].active);
            EXPECT_EQ(r.sockets[s].placement[2047], 2047u);
        }
    }
}

// Too many bad blocks is the acceptance check's report alone; a socket the host keeps in
// the run although short of blocks ends the job with error 40 at the scheme's line.
TEST(ReedSolomonSkipTest, OneReportPerSocketAndError40WhileInTheRun) {
    SchemeDevices devices;
    devices.badBlocks[0] = Range(1, 41);
    const SchemeRunResult r =
        SchemeHarness::Run(MakeSetup(kReedSolomon, Geometry(2048, 1, 40), 2048), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains(std::string("To many bad blocks on Skt4, need:42 blocks")));
    EXPECT_EQ(r.misCompares.size(), 1u);

    SchemeSetup kept = MakeSetup(kReedSolomon, Geometry(2048, 1, 40), 2048);
    kept.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::Continue); };
    devices.badBlocks[0] = Range(1, 40);
    const SchemeRunResult in = SchemeHarness::Run(kept, devices);
    ASSERT_TRUE(in.error);
    EXPECT_EQ(in.error->code, 40u);
    EXPECT_EQ(in.error->file, "..\\BBMgr_Skip_With_ReedSolomonECC");
}

TEST(ReedSolomonSkipTest, SwapBuffSwapsPairsInPlace) {
    SchemeHarness h(MakeSetup(kReedSolomon, Geometry(64, 4, 8), 2));
    ASSERT_TRUE(h.Initialize());
    auto* scheme = static_cast<BBMgr_Skip_With_ReedSolomonECC*>(h.Scheme());
    EXPECT_FALSE(scheme->m_bSetBBTable);
    u8 even[] = {0x12, 0x34, 0x56, 0x78};
    scheme->SwapBuff(even, 4);
    EXPECT_THAT(even, ::testing::ElementsAre(0x34, 0x12, 0x78, 0x56));
    u8 odd[] = {0x12, 0x34, 0x56, 0x99};
    scheme->SwapBuff(odd, 3);
    EXPECT_THAT(odd, ::testing::ElementsAre(0x34, 0x12, 0x56, 0x99));
}

// ---- Entries and destruction ----

struct Entry {
    u32 id;
    const char* name;
    const char* file;
    std::vector<std::string> dtors;
};

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {kZone,
         "1000 Logical Block Skip",
         "..\\BBMgr_1000_Logical_Block_Skip",
         {"BBMgr_1000_Logical_Block_Skip: dtor", "BadBlockMgr: dtor"}},
        {kZone2,
         "1000 Logical Block Skip 2.0",
         "..\\BBMgr_1000_Logical_Block_Skip_2",
         {"BBMgr_2_1000_LogBlock_Skip: dtor", "BadBlockMgr: dtor"}},
        {kMlc,
         "Skip Bad Blocks for MLC",
         "..\\BBMgr_Skip_MLC",
         {"BBMgr_Skip_MLC: dtor", "BadBlockMgr: dtor"}},
        {kMlc2,
         "Skip bad blocks MLC2",
         "..\\BBMgr_Skip_MLC2",
         {"BBMgr_Skip_MLC2: dtor", "BadBlockMgr: dtor"}},
        {kMlc3,
         "Skip bad blocks MLC3",
         "..\\BBMgr_Skip_MLC3",
         {"BBMgr_Skip_MLC3: dtor", "BadBlockMgr: dtor"}},
        {kMlc4,
         "Skip bad blocks MLC4",
         "..\\BBMgr_Skip_MLC4",
         {"BBMgr_Skip_MLC4: dtor", "BadBlockMgr: dtor"}},
        {kMlc5,
         "Skip bad blocks MLC5",
         "..\\BBMgr_Skip_MLC5",
         {"BBMgr_Skip_MLC5: dtor", "BadBlockMgr: dtor"}},
        {kBlock0Only,
         "Block 0 Only",
         "..\\BBMgr_Block0Only",
         {"BBMgr_Block0OnlyType: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kOmap,
         "SKIP OMAP4FX7500",
         "..\\BBMgr_SKIP_OMAP4FX7500",
         {"BBMgr_SKIP_OMAP4FX7500: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kReedSolomon,
         "Skip With ReedSolomonECC",
         "..\\BBMgr_Skip_With_ReedSolomonECC",
         {"BBMgr_MTK6516: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kCheckEcc,
         "Skip with Check image ECC",
         "..\\BBMgr_Skip_with_Check_image_ECC",
         {"BBMgr_Skip_with_Check_image_ECC: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kIgnore, "None_IgnoreBB", "..\\BBMgr_None_IgnoreBB", {"BBMgr_None: dtor", "BadBlockMgr: dtor"}},
    };
    return entries;
}

class SkipVariantEntryTest : public ::testing::TestWithParam<Entry> {};

TEST_P(SkipVariantEntryTest, RegisteredAndDestroyedInOrder) {
    const Entry& e = GetParam();
    BadBlockMgr::GetAllBBSchemes();
    BadBlockMgr::BBQ_Ptr entry = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(e.id), &entry));
    void* out = nullptr;
    ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_NAME, &out));
    EXPECT_STREQ(static_cast<const char*>(out), e.name);
    ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(static_cast<const char*>(out), e.file);

    SchemeHarness h(MakeSetup(e.id, Geometry(1024), 2));
    ASSERT_TRUE(h.Initialize());
    ose::debug_clear();
    const SchemeRunResult& r = h.Finish();
    std::vector<std::string> dtors;
    for (const std::string& line : r.debugLines)
        if (line.size() > 6 && line.compare(line.size() - 6, 6, ": dtor") == 0)
            dtors.push_back(line);
    EXPECT_EQ(dtors, e.dtors);
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, SkipVariantEntryTest, ::testing::ValuesIn(Entries()),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                             return "Id" + std::to_string(info.param.id);
                         });

} // namespace
