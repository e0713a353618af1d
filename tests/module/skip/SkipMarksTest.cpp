// The skip variants with marks and areas of their own, on the scheme bench: the three-position
// mark descriptor and its refused settings, the required-good areas that fail a socket at the
// moment a bad block in them is reported, the private area, the file system whose blocks 0
// and 1 must be good, and the read-back scheme's windows, moved or not, its bad blocks and its
// mark style; their refused allocations, destructor lines and entries.
#include "module/BBTestSupport.h"
#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"
#include "badblock/skip/BBMgr_ReadBack.h"
#include "badblock/skip/BBMgr_Skip_PrivateArea.h"
#include "badblock/skip/BBMgr_Skip_RGB.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using skiptest::Geometry;
using skiptest::MakeSetup;

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kBBMark = 60, kInventec = 88, kRgb = 94, kPrivate = 107, kReadBack = 140, kEmp = 146;
const char kRgbStart[] = "Required good block area: Start block";
const char kRgbBlocks[] = "Required good block area: Number of blocks";

// The large-page geometry the required-good and private-area schemes accept: 2048 + 64 spare.
SchemeGeometry LargePage(u32 blocks, u32 pages = 1, u32 maxBad = 40) {
    return Geometry(blocks, pages, maxBad, 64);
}

// A descriptor as expected: every code SKIP but the given ones.
std::vector<u16> Codes(u32 n, std::map<u32, u16> set) {
    std::vector<u16> codes(n, BadBlockMgr::SPECIAL_BBMARK_SKIP);
    for (const auto& [k, v] : set)
        codes[k] = v;
    return codes;
}

std::vector<u16> Descriptor(BadBlockMgr* scheme, u32 n) {
    const u16* d = scheme->GetSpecialBBmark();
    return d ? std::vector<u16>(d, d + n) : std::vector<u16>{};
}

// The host request that took the block `address` points to, from a first run of the case.
u64 CallOf(SchemeSetup setup, const std::function<const void*(BadBlockMgr*)>& address) {
    SchemeHarness h(std::move(setup));
    if (!h.Initialize())
        return 0;
    for (const sim::MemoryAccount::Block& b : h.host().LiveAllocations())
        if (b.address == address(h.Scheme()))
            return b.callNo;
    return 0;
}

// The same case with that request refused: 553 "Malloc is not successful." from Initialize
// under the scheme's file, nothing left behind, no special mark claimed.
void ExpectRefusedDescriptor(const SchemeSetup& setup, const char* file) {
    const u64 call =
        CallOf(setup, [](BadBlockMgr* s) { return static_cast<const void*>(s->GetSpecialBBmark()); });
    ASSERT_NE(call, 0u) << file;
    SchemeSetup refused = setup;
    refused.configureHost = [call](sim::Host& h) { h.Memory().FailMallocCall(call); };
    SchemeHarness h(refused);
    EXPECT_FALSE(h.Initialize());
    ASSERT_NE(h.Scheme(), nullptr);
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), nullptr);
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error) << file;
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->file, file);
    EXPECT_EQ(r.error->message, "Malloc is not successful.");
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

struct ErrorCase {
    const char* name;
    SchemeSetup setup;
    const char* file;
    u32 code;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class InitializeErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Each refused setting ends Initialize with its report under the scheme's file, and what the
// scheme took comes back.
TEST_P(InitializeErrorTest, RefusedWithItsReport) {
    const ErrorCase& c = GetParam();
    SchemeHarness h(c.setup);
    EXPECT_FALSE(h.Initialize());
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, c.code);
    EXPECT_EQ(r.error->file, c.file);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

const char kBBMarkFile[] = "..\\BBMgr_Skip_BBMark";
const char kInventecFile[] = "..\\BBMgr_Skip_Inventec";
const char kRgbFile[] = "..\\BBMgr_Skip_RGB";
const char kPrivateFile[] = "..\\BBMgr_Skip_PrivateArea";
const char kReadBackFile[] = "..\\BBMgr_ReadBack";
const char kEmpFile[] = "..\\BBMgr_EMP_SDKR2A";
const char kLargeOnly[] = "Only Large page devices supportted by this BBM now";
const char kWidth[] = "device data width specified niether 16 nor 8!?";

std::vector<ErrorCase> ErrorCases() {
    const std::map<std::string, u32> area = {{kRgbStart, 2}, {kRgbBlocks, 3}};
    return {
        {"MarkOffsetMissing", MakeSetup(kBBMark, Geometry(16, 1, 4), 2), kBBMarkFile, 553,
         "Missing parameter: Bad Block Marker Offset"},
        {"MarkOffsetPastTheDescriptor",
         MakeSetup(kBBMark, Geometry(16, 1, 4), 2, {{"Bad Block Marker Offset", 32}}), kBBMarkFile, 553,
         "Invalid setting for \"Bad Block Marker Offset\""},
        {"MarkOffsetFarPast",
         MakeSetup(kBBMark, Geometry(16, 1, 4), 2, {{"Bad Block Marker Offset", 0xFFFFFFFF}}), kBBMarkFile,
         553, "Invalid setting for \"Bad Block Marker Offset\""},
        {"WideMasksNamingNoByte",
         MakeSetup(kBBMark, Geometry(16, 1, 4, 64, 16), 2,
                   {{"Bad Block Marker Offset", 6}, {"Bad Block Mark Masks", 3}}),
         kBBMarkFile, 553, "Invalid setting for \"Bad Block Mark Masks\""},
        {"MarkWidth32", MakeSetup(kBBMark, Geometry(16, 1, 4, 64, 32), 2, {{"Bad Block Marker Offset", 2}}),
         kBBMarkFile, 553, kWidth},
        {"InventecSmallSpare", MakeSetup(kInventec, Geometry(16, 1, 4), 2), kInventecFile, 553, kLargeOnly},
        {"RgbSmallSpareWithoutArea", MakeSetup(kRgb, Geometry(16, 1, 4), 2), kRgbFile, 553, kLargeOnly},
        {"RgbStartMissing", MakeSetup(kRgb, LargePage(16, 1, 4), 2, {{kRgbBlocks, 3}}), kRgbFile, 553,
         "Missed Special Feature 'Required good block area: Start block'"},
        {"RgbNumberMissing", MakeSetup(kRgb, LargePage(16, 1, 4), 2, {{kRgbStart, 3}}), kRgbFile, 553,
         "Missed Special Feature 'Required good block area: Number of blocks'"},
        {"RgbAreaPastTheDevice", MakeSetup(kRgb, LargePage(16, 1, 4), 2, {{kRgbStart, 10}, {kRgbBlocks, 7}}),
         "..\\BadBlockMgr", 553, "NeededGoodBlock area exceeds device size."},
        {"RgbWidth32", MakeSetup(kRgb, Geometry(16, 1, 4, 64, 32), 2, area), kRgbFile, 553, kWidth},
        {"PrivateSmallSpareWithoutValue", MakeSetup(kPrivate, Geometry(16, 1, 4), 2), kPrivateFile, 553,
         kLargeOnly},
        {"PrivateMissing", MakeSetup(kPrivate, LargePage(16, 1, 4), 2), kPrivateFile, 553,
         "Missed Special Feature 'Blocks of Private Area'"},
        {"PrivateOverTheReserve", MakeSetup(kPrivate, LargePage(2048), 2, {{"Blocks of Private Area", 2009}}),
         kPrivateFile, 553, "the value of 'Blocks of Private Area' is over range!"},
        {"EmpWidth32", MakeSetup(kEmp, Geometry(16, 1, 4, 64, 32), 2), kEmpFile, 553, kWidth},
        {"ReadBackLocationMissing",
         MakeSetup(kReadBack, Geometry(16, 1, 4), 2, {{"BBM RB: BB Mark Style", 3}}), kReadBackFile, 553,
         "'BBM RB: BB Mark Location' missed"},
        {"ReadBackLocationPastSpare",
         MakeSetup(kReadBack, Geometry(16, 1, 4), 2,
                   {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 128}}),
         kReadBackFile, 553, "'BBM RB: BB Mark Location' has bad value"},
        {"ReadBackStyleNoCompareCode",
         MakeSetup(kReadBack, Geometry(16, 1, 4), 2,
                   {{"BBM RB: BB Mark Style", 7}, {"BBM RB: BB Mark Location", 5}}),
         kReadBackFile, 553, "'BBM RB: BB Mark Style' has bad value"},
        {"ReadBackStyleEndCode",
         MakeSetup(kReadBack, Geometry(16, 1, 4), 2,
                   {{"BBM RB: BB Mark Style", 15}, {"BBM RB: BB Mark Location", 5}}),
         kReadBackFile, 553, "'BBM RB: BB Mark Style' has bad value"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, InitializeErrorTest, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// ---- Three-position special mark ----

struct MarkCase {
    const char* name;
    u8 width;
    u32 offset;
    std::optional<u32> masks;
    std::map<u32, u16> codes; // besides the end code at 31
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class BBMarkDescriptorTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(BBMarkDescriptorTest, ThirtyTwoCodesEndedAt31) {
    const MarkCase& c = GetParam();
    std::map<std::string, u32> values = {{"Bad Block Marker Offset", c.offset}};
    if (c.masks)
        values["Bad Block Mark Masks"] = *c.masks;
    SchemeHarness h(MakeSetup(kBBMark, Geometry(16, 1, 4, 64, c.width), 2, values));
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
    std::map<u32, u16> want = c.codes;
    want[31] = BadBlockMgr::SPECIAL_BBMARK_END;
    EXPECT_EQ(Descriptor(h.Scheme(), 32), Codes(32, want));
}

constexpr u16 kLow = BadBlockMgr::SPECIAL_BBMARK_LOW_ALL;
constexpr u16 kWord = BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
constexpr u16 kHigh = BadBlockMgr::SPECIAL_BBMARK_HIGH_ALL;

const MarkCase kMarkCases[] = {
    {"Byte5IsTheFactorysOwn", 8, 5, std::nullopt, {{0, kLow}, {5, kLow}}},
    {"Byte2AddsAThird", 8, 2, std::nullopt, {{0, kLow}, {2, kLow}, {5, kLow}}},
    {"Byte31IsTheEndCode", 8, 31, std::nullopt, {{0, kLow}, {5, kLow}}},
    {"Byte3WithMasksIgnored", 8, 3, 7u, {{0, kLow}, {3, kLow}, {5, kLow}}},
    {"WideLowByteAt6", 16, 6, 1u, {{0, kLow}, {5, kLow}, {6, kLow}}},
    {"WideHighByteAt9", 16, 9, 2u, {{0, kHigh}, {5, kHigh}, {9, kHigh}}},
    {"WideWordByDefault", 16, 12, std::nullopt, {{0, kWord}, {5, kWord}, {12, kWord}}},
    {"WideOffset1Cleared", 16, 1, 0u, {{0, kWord}, {5, kWord}}},
    {"WideOffset2Cleared", 16, 2, 0u, {{0, kWord}, {5, kWord}}},
    {"WideOffset3Cleared", 16, 3, 1u, {{0, kLow}, {5, kLow}}},
    {"WideOffset4Cleared", 16, 4, 2u, {{0, kHigh}, {5, kHigh}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BBMarkDescriptorTest, ::testing::ValuesIn(kMarkCases),
                         [](const ::testing::TestParamInfo<MarkCase>& info) { return info.param.name; });

// A second Initialize keeps the first descriptor and reads neither parameter again, even with
// the Offset changed to one the first call would have refused.
TEST(BBMarkTest, ASecondInitializeKeepsTheFirstDescriptor) {
    SchemeHarness h(MakeSetup(kBBMark, Geometry(16, 1, 4), 2, {{"Bad Block Marker Offset", 2}}));
    ASSERT_TRUE(h.Initialize());
    const u16* first = h.Scheme()->GetSpecialBBmark();
    const std::size_t live = h.host().LiveAllocations().size();
    h.host().Params().SetValue("Bad Block Marker Offset", 40);
    h.Scheme()->Initialize();
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), first);
    EXPECT_EQ(Descriptor(h.Scheme(), 32), Codes(32, {{0, kLow}, {2, kLow}, {5, kLow}, {31, 15}}));
    EXPECT_EQ(h.host().LiveAllocations().size(), live);
    EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
}

TEST(BBMarkTest, ARefusedDescriptorIsError553) {
    ExpectRefusedDescriptor(MakeSetup(kBBMark, Geometry(16, 1, 4), 2, {{"Bad Block Marker Offset", 2}}),
                            kBBMarkFile);
}

// The scan counts a block only where all three positions carry a mark; the last logical block
// of a full image on a socket with the most bad blocks, all below it, lands on the last block.
TEST(BBMarkTest, AllThreePositionsMarkABlockAndTheSkipReachesTheLastBlock) {
    const SchemeGeometry g = Geometry(64, 1, 4);
    SchemeSetup s = MakeSetup(kBBMark, g, 64, {{"Bad Block Marker Offset", 2}});
    auto marked = [&](std::initializer_list<u32> bytes) {
        std::vector<u8> page(g.PageBytes(), 0xFF);
        for (u32 b : bytes)
            page[g.MainBytes() + b] = 0x00;
        return page;
    };
    SchemeDevices devices;
    for (u32 b : {3u, 10u, 20u, 30u})
        devices.pages[1][{b, 0}] = marked({0, 2, 5});
    devices.pages[2][{6, 0}] = marked({0, 5});
    devices.pages[3][{7, 0}] = marked({2, 5});
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 60u);
    EXPECT_EQ(r.sockets[1].listed, (std::vector<u32>{3, 10, 20, 30}));
    EXPECT_THAT(r.sockets[2].listed, IsEmpty());
    EXPECT_THAT(r.sockets[3].listed, IsEmpty());
    EXPECT_EQ(r.sockets[1].placement.at(59), 63u);
    EXPECT_EQ(r.sockets[1].placement.at(3), 4u);
    EXPECT_EQ(r.sockets[2].placement.at(6), 6u);
}

// ---- Required-good areas ----

// Scheme 88's fixed area 0-9: a bad 9 on socket index 2 fails that socket with the address of
// the block's spare area, and is never listed; 10 is listed as usual. The report of found
// blocks counts the rejected one (the socket stays in the run here).
TEST(RequiredGoodTest, InventecRefusesABadBlockInBlocks0To9) {
    SchemeSetup s = MakeSetup(kInventec, LargePage(64, 1, 4), 4);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::Continue); };
    SchemeDevices devices;
    devices.badBlocks[2] = {9, 10};
    ose::debug_clear();
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    EXPECT_EQ(r.misCompares[0].address, (9u << 12) + 2048);
    EXPECT_EQ(r.misCompares[0].value, 0u);
    EXPECT_EQ(r.sockets[2].listed, std::vector<u32>{10});
    EXPECT_EQ(r.sockets[2].found, 2u);
    EXPECT_THAT(
        r.debugLines,
        Contains("BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is "
                 "not allowed"));
    EXPECT_THAT(r.eventLog,
                Contains(::testing::HasSubstr("Skt2 bad blocks= < 2> found(only  1 listed) 10,")));
    // The skip steps over 10 only: 9 was never listed.
    EXPECT_EQ(r.sockets[2].placement.at(9), 9u);
    EXPECT_EQ(r.sockets[2].placement.at(10), 11u);
}

// Scheme 88's block 0 lies in its area: never listed, so the base check never sees it, and
// the socket is failed by the area alone, once.
TEST(RequiredGoodTest, InventecBlock0FailsOnceThroughTheArea) {
    SchemeDevices devices;
    devices.badBlocks[0] = {0};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kInventec, LargePage(64, 1, 4), 4), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].address, 2048u);
    EXPECT_EQ(r.misCompares[0].value, 0u);
    EXPECT_FALSE(r.sockets[0].active);
    EXPECT_THAT(r.sockets[0].listed, IsEmpty());
}

// One bad block inside scheme 94's area on two sockets: two reports in socket-index order;
// the socket outside takes the block into its list and skips it.
TEST(RequiredGoodTest, RgbFailsEachSocketOfAnAreaBlockInIndexOrder) {
    SchemeSetup s = MakeSetup(kRgb, LargePage(64, 1, 4), 8, {{kRgbStart, 4}, {kRgbBlocks, 4}});
    SchemeDevices devices;
    devices.badBlocks[1] = {5};
    devices.badBlocks[3] = {5};
    devices.badBlocks[2] = {8};
    ose::debug_clear();
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
    EXPECT_EQ(r.misCompares[1].socketMask, 0x08);
    for (const auto& m : r.misCompares)
        EXPECT_EQ(m.address, (5u << 12) + 2048);
    EXPECT_FALSE(r.sockets[1].active);
    EXPECT_FALSE(r.sockets[3].active);
    EXPECT_TRUE(r.sockets[2].active);
    EXPECT_EQ(r.sockets[2].listed, std::vector<u32>{8});
    EXPECT_EQ(r.sockets[2].placement.at(7), 7u);
    EXPECT_EQ(r.sockets[2].placement.at(8), 9u);
    const std::vector<std::string> rejections(
        2, "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#5 found within the block#4~#7 is not allowed");
    std::vector<std::string> seen;
    for (const std::string& line : r.debugLines)
        if (line.find("ReportBadBlock() ERROR") != std::string::npos)
            seen.push_back(line);
    EXPECT_EQ(seen, rejections);
    EXPECT_THAT(r.debugLines, Contains("RequiredGood Block start=#4, Number of Required good block=#4"));
}

// An area of no blocks never rejects: the block is listed and skipped.
TEST(RequiredGoodTest, RgbAreaOfNoBlocksNeverRejects) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3};
    const SchemeRunResult r = SchemeHarness::Run(
        MakeSetup(kRgb, LargePage(64, 1, 4), 8, {{kRgbStart, 3}, {kRgbBlocks, 0}}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.sockets[0].listed, std::vector<u32>{3});
    EXPECT_EQ(r.sockets[0].placement.at(3), 4u);
}

// A host that answers 0 to the failure: ReportBadBlock gives 1, and the engine stops.
TEST(RequiredGoodTest, AHostAnsweringZeroEndsThePowerUp) {
    SchemeSetup s = MakeSetup(kRgb, LargePage(64, 1, 4), 8, {{kRgbStart, 4}, {kRgbBlocks, 4}});
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::FailStep); };
    SchemeDevices devices;
    devices.badBlocks[0] = {6};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    EXPECT_FALSE(h.PowerUp(devices));
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Unknown error calling ReportBadBlock");
    EXPECT_EQ(r.misCompares.size(), 1u);
}

// Initialize's order in the debug output, and the descriptors kept (not handed out).
TEST(RequiredGoodTest, InitializeLinesAndTheDescriptorsKept) {
    struct Case {
        u32 id;
        u8 width;
        std::map<u32, u16> codes;
    };
    const Case cases[] = {
        {kInventec, 8, {{5, 4}, {21, 4}, {37, 4}, {53, 4}}},
        {kRgb, 8, {{5, kLow}}},
        {kInventec, 16, {{0, kWord}}},
        {kRgb, 16, {{0, kWord}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(int(c.width));
        ose::debug_clear();
        SchemeHarness h(
            MakeSetup(c.id, Geometry(16, 1, 4, 64, c.width), 2, {{kRgbStart, 1}, {kRgbBlocks, 2}}));
        ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
        EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
        std::map<u32, u16> want = c.codes;
        want[63] = BadBlockMgr::SPECIAL_BBMARK_END;
        EXPECT_EQ(Descriptor(h.Scheme(), 64), Codes(64, want));
        std::vector<std::string> lines = ose::debug_lines();
        auto first = std::find(lines.begin(), lines.end(), "BBMgr_PalmMP::Initialize ()");
        auto base = std::find(lines.begin(), lines.end(),
                              "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled");
        ASSERT_NE(first, lines.end());
        EXPECT_LT(first, base);
        const bool areaLine =
            std::count(lines.begin(), lines.end(),
                       "RequiredGood Block start=#1, Number of Required good block=#2") == 1;
        EXPECT_EQ(areaLine, c.id == kRgb);
        // A second Initialize keeps the descriptor.
        const u16* kept = h.Scheme()->GetSpecialBBmark();
        h.Scheme()->Initialize();
        EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), kept);
        EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
    }
}

TEST(RequiredGoodTest, ARefusedDescriptorIsError553) {
    ExpectRefusedDescriptor(MakeSetup(kInventec, LargePage(16, 1, 4), 2), kInventecFile);
    ExpectRefusedDescriptor(MakeSetup(kRgb, LargePage(16, 1, 4), 2, {{kRgbStart, 1}, {kRgbBlocks, 2}}),
                            kRgbFile);
}

// Before Initialize there are no lists to report into.
TEST(RequiredGoodTest, ReportBadBlockBeforeInitializeIs32) {
    bbtest::SchemeBench bench;
    BadBlockMgr::BB_SCHEME_PARAMS p = bbtest::DefaultParams(&bench.host());
    p.spare_sz_words = 64;
    BadBlockMgr* scheme = BBMgr_Skip_RGB::Construct(&p);
    ASSERT_NE(scheme, nullptr);
    const auto r = bbtest::Report([&] { scheme->ReportBadBlock(1, 5); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->file, kRgbFile);
    EXPECT_EQ(r->message, "not intialized");
    scheme->DeleteObj();
    EXPECT_THAT(bench.Leftovers(), IsEmpty());
}

// ---- Private area ----

TEST(PrivateAreaTest, TheReserveBoundsTheArea) {
    for (u32 value : {2008u, 0u}) {
        SCOPED_TRACE(value);
        ose::debug_clear();
        SchemeHarness h(MakeSetup(kPrivate, LargePage(2048), 2, {{"Blocks of Private Area", value}}));
        ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
        EXPECT_EQ(static_cast<BBMgr_Skip_PRA*>(h.Scheme())->m_dwPrivateAreaBlocks, value);
        EXPECT_THAT(ose::debug_lines(), Contains("Blocks of Private Area=#" + std::to_string(value)));
        EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
    }
}

// Only the area's blocks are programmed and read, each on the next good block of its socket;
// a bad block inside the area moves that socket's later blocks past it, the others keep theirs.
TEST(PrivateAreaTest, TheAreaIsProgrammedOnTheSocketsGoodBlocks) {
    const SchemeGeometry g = LargePage(64, 2, 4);
    SchemeSetup s = MakeSetup(kPrivate, g, 16, {{"Blocks of Private Area", 10}});
    SchemeDevices devices;
    devices.badBlocks[1] = {3};
    devices.badBlocks[2] = {12};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 10u);
    EXPECT_EQ(r.readBlocks, 10u);
    EXPECT_EQ(r.sockets[1].placement.at(2), 2u);
    EXPECT_EQ(r.sockets[1].placement.at(3), 4u);
    EXPECT_EQ(r.sockets[1].placement.at(9), 10u);
    for (unsigned k : {0u, 2u, 3u})
        EXPECT_EQ(r.sockets[k].placement.at(9), 9u) << k;
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(r.sockets[k].pages.size(), 20u) << k;
        EXPECT_EQ(r.sockets[k].Page(10, 0), nullptr) << k;
    }
    EXPECT_EQ(r.sockets[1].Page(9, 1)->physBlk, 10u);
    std::vector<u8> main = bbtest::ImagePage(s.image, g, 9, 1);
    main.resize(g.MainBytes());
    EXPECT_EQ(r.sockets[1].Page(9, 1)->main, main);
}

// The count is the smaller of the image and the area: an area of no blocks programs
// nothing, an image shorter than the area only its own blocks.
TEST(PrivateAreaTest, TheCountIsTheImageOrTheAreaWhicheverIsSmaller) {
    struct Case {
        u32 area, image, count;
    };
    for (const Case& c : {Case{0, 8, 0}, Case{10, 6, 6}}) {
        SCOPED_TRACE(c.area);
        SchemeGeometry g = LargePage(64, 2, 4);
        g.areaBlocks = c.image;
        const SchemeRunResult r =
            SchemeHarness::Run(MakeSetup(kPrivate, g, c.image, {{"Blocks of Private Area", c.area}}), {});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(r.progBlocks, c.count);
        EXPECT_EQ(r.readBlocks, c.count);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(r.sockets[k].pages.size(), c.count * 2u) << k;
    }
}

// ---- EMP file system ----

TEST(EmpTest, TheDescriptorReadsWords01And5OnEitherWidth) {
    for (u8 width : {u8(8), u8(16)}) {
        SCOPED_TRACE(int(width));
        SchemeHarness h(MakeSetup(kEmp, Geometry(16, 1, 4, 64, width), 2));
        ASSERT_TRUE(h.Initialize());
        EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
        EXPECT_EQ(Descriptor(h.Scheme(), 7), (std::vector<u16>{3, 3, 0, 0, 0, 3, 15}));
        const u16* kept = h.Scheme()->GetSpecialBBmark();
        h.Scheme()->Initialize();
        EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), kept);
        EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
    }
}

TEST(EmpTest, ARefusedDescriptorIsError553) {
    ExpectRefusedDescriptor(MakeSetup(kEmp, Geometry(16, 1, 4), 2), kEmpFile);
}

// Bad 1 and 2 on socket index 3: one IFBS line naming DUT4, that socket alone failed at
// address 0; block 2 is an ordinary bad block. A bad block 0 is failed twice: by the base
// check and by the MBBS line. A socket without bad block 0 or 1 sees nothing of either.
TEST(EmpTest, BadBlocks0And1FailTheirSocket) {
    SchemeDevices devices;
    devices.badBlocks[3] = {1, 2};
    devices.badBlocks[0] = {0};
    devices.badBlocks[1] = {2, 7};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kEmp, Geometry(64, 1, 4), 4), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    ASSERT_EQ(r.misCompares.size(), 3u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_EQ(r.misCompares[1].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[1].value, 0u);
    EXPECT_EQ(r.misCompares[2].socketMask, 0x08);
    EXPECT_EQ(r.misCompares[2].value, 0u);
    for (const auto& m : r.misCompares) {
        EXPECT_EQ(m.op, AlgorithmTypes::READ);
        EXPECT_EQ(m.address, 0u);
    }
    EXPECT_THAT(r.eventLog, Contains("Block 0 is bad on Skt4"));
    EXPECT_THAT(r.eventLog, Contains(" MBBS block of DUT1 is bad\n"));
    EXPECT_EQ(std::count(r.eventLog.begin(), r.eventLog.end(), " IFBS block of DUT4 is bad\n"), 1);
    EXPECT_FALSE(r.sockets[0].active);
    EXPECT_FALSE(r.sockets[3].active);
    EXPECT_TRUE(r.sockets[1].active);
    EXPECT_TRUE(r.sockets[2].active);
    EXPECT_EQ(r.sockets[1].placement.at(2), 3u);
    EXPECT_EQ(r.sockets[1].placement.at(6), 8u);
    // The failed socket's placement still skips its bad blocks.
    EXPECT_EQ(r.sockets[3].placement.at(1), 3u);
}

TEST(EmpTest, NoBadBlock0Or1PostsNothingOfItsOwn) {
    SchemeDevices devices;
    devices.badBlocks[2] = {2, 3};
    const SchemeRunResult r = SchemeHarness::Run(MakeSetup(kEmp, Geometry(64, 1, 4), 4), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.badBlocksReadNotify, 0);
    EXPECT_THAT(r.misCompares, IsEmpty());
    for (const std::string& line : r.eventLog)
        EXPECT_EQ(line.find("block of DUT"), std::string::npos) << line;
}

// A host that answers 0 to the IFBS failure makes the hand-over end the power-up.
TEST(EmpTest, AHostAnsweringZeroEndsThePowerUp) {
    SchemeSetup s = MakeSetup(kEmp, Geometry(64, 1, 4), 4);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(Policy::FailStep); };
    SchemeDevices devices;
    devices.badBlocks[2] = {1};
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    EXPECT_FALSE(h.PowerUp(devices));
    const SchemeRunResult& r = h.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "unexpected number or position of bad blocks see eventlog");
    EXPECT_THAT(r.eventLog, Contains(" IFBS block of DUT3 is bad\n"));
}

// ---- Read-back ----

struct WindowCase {
    const char* name;
    std::map<std::string, u32> values;
    u32 areaBlocks; // 0: the device's 2048
    u32 start, blocks, readBlocks;
    const char* located; // the summary's second line
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadBackWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The window from the parameters, out-of-range values replaced, and the summary naming it.
TEST_P(ReadBackWindowTest, WindowAndSummary) {
    const WindowCase& c = GetParam();
    SchemeGeometry g = Geometry(2048);
    g.areaBlocks = c.areaBlocks;
    SchemeHarness h(MakeSetup(kReadBack, g, 2, c.values));
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    const auto* s = static_cast<BBMgr_ReadBack*>(h.Scheme());
    EXPECT_EQ(s->m_dwReadStartBlock, c.start);
    EXPECT_EQ(s->m_dwReadBlocks, c.blocks);
    EXPECT_EQ(h.Scheme()->NumBlocksReadGet(), c.readBlocks);
    EXPECT_EQ(h.Scheme()->NumBlocksProgGet(), c.readBlocks);
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
    const std::vector<std::string>& log = h.Result().eventLog;
    const std::string only =
        "Only blocks #" + std::to_string(c.start) + "th ~ #" + std::to_string(c.start + c.blocks - 1) +
        "th of the chip will be read and other location of the image file is meaningless\n";
    auto at = std::find(log.begin(), log.end(), only);
    ASSERT_NE(at, log.end());
    ASSERT_NE(at + 1, log.end());
    EXPECT_EQ(*(at + 1), c.located);
}

const std::string kMove = "BBM RB: Move Read Blocks", kFrom = "BBM RB: Read Chip Blocks From",
                  kTotal = "BBM RB: Total Read Blocks";

const WindowCase kWindowCases[] = {
    {"Default",
     {},
     0,
     0,
     2048,
     2048,
     "#0th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
    {"From100For50",
     {{kFrom, 100}, {kTotal, 50}},
     0,
     100,
     50,
     2048,
     "#100th ~ #149th blocks of the chip will located at the same location of the image file.\n"},
    {"MovedFrom100For50",
     {{kMove, 1}, {kFrom, 100}, {kTotal, 50}},
     0,
     100,
     50,
     50,
     "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n"},
    {"MovedFrom3000StartsAt0",
     {{kMove, 1}, {kFrom, 3000}, {kTotal, 50}},
     0,
     0,
     50,
     50,
     "#0th ~ #49th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n"},
    // Without a length a moved window ends with the device.
    {"MovedFrom100WithoutLength",
     {{kMove, 1}, {kFrom, 100}},
     0,
     100,
     1948,
     1948,
     "#100th ~ #2047th blocks of the chip will located from 0th ~ #1947th blocks of the image file.\n"},
    {"MovedLengthPastTheDevice",
     {{kMove, 1}, {kFrom, 100}, {kTotal, 1949}},
     0,
     100,
     1948,
     1948,
     "#100th ~ #2047th blocks of the chip will located from 0th ~ #1947th blocks of the image file.\n"},
    {"MovedLengthPastTheImage",
     {{kMove, 1}, {kFrom, 100}, {kTotal, 1200}},
     1000,
     100,
     1000,
     1000,
     "#100th ~ #1099th blocks of the chip will located from 0th ~ #999th blocks of the image file.\n"},
    {"MovedLengthNearTwoTo32",
     {{kMove, 1}, {kFrom, 100}, {kTotal, 0xFFFFFFF0}},
     0,
     100,
     1948,
     1948,
     "#100th ~ #2047th blocks of the chip will located from 0th ~ #1947th blocks of the image file.\n"},
    // Not moving, the window without a length stays T0 long: the summary runs past the
    // device, the walk does not.
    {"From100WithoutLength",
     {{kFrom, 100}},
     0,
     100,
     2048,
     2048,
     "#100th ~ #2147th blocks of the chip will located at the same location of the image file.\n"},
    {"FromPastTheImageStartsAt0",
     {{kFrom, 1000}, {kTotal, 10}},
     1000,
     0,
     10,
     1000,
     "#0th ~ #9th blocks of the chip will located at the same location of the image file.\n"},
    {"LengthZeroRunsToTheEnd",
     {{kFrom, 100}, {kTotal, 0}},
     0,
     100,
     1948,
     2048,
     "#100th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
    {"LengthNearTwoTo32RunsToTheEnd",
     {{kFrom, 100}, {kTotal, 0xFFFFFFF0}},
     0,
     100,
     1948,
     2048,
     "#100th ~ #2047th blocks of the chip will located at the same location of the image file.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadBackWindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// Initialize's event-log lines, in order, with the bad-block notes when bad blocks are read.
TEST(ReadBackTest, BannerAndSummaryLines) {
    SchemeHarness h(MakeSetup(kReadBack, Geometry(2048), 2, {{"BBM RB: Read Bad Blocks", 1}}));
    ASSERT_TRUE(h.Initialize());
    const std::vector<std::string>& log = h.Result().eventLog;
    const std::string bang(58, '!');
    const std::vector<std::string> want = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n" + bang + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Velumbra Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() "
        "properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        bang + "\n\n",
        "\nAccording the default settings and/or the special feature settings, \n",
        "This BBM will work as below information: \n",
        "As enabled to read the bad block, Please pay attention to the below settings:\n",
        "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
        "___2nd, Verify may have errors because of the error-bits;\n\n",
        "Only blocks #0th ~ #2047th of the chip will be read and other location of the image file is "
        "meaningless\n",
        "#0th ~ #2047th blocks of the chip will located at the same location of the image file.\n",
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over "
        "range!\n",
    };
    auto first = std::find(log.begin(), log.end(), want[0]);
    ASSERT_NE(first, log.end());
    ASSERT_GE(std::size_t(log.end() - first), want.size());
    EXPECT_EQ(std::vector<std::string>(first, first + std::ptrdiff_t(want.size())), want);
}

// Style 3 at word 0 of a 128-word spare area: the code, then end codes up to word 128.
TEST(ReadBackTest, MarkStyleAtLocation0) {
    SchemeHarness h(MakeSetup(kReadBack, Geometry(16, 1, 4), 2,
                              {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 0}}));
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
    std::vector<u16> want(129, BadBlockMgr::SPECIAL_BBMARK_END);
    want[0] = kLow;
    EXPECT_EQ(Descriptor(h.Scheme(), 129), want);
    EXPECT_THAT(h.Result().eventLog, Contains("BB mark located at #0th of spare area, style is 0x3\n"));
    // Every Initialize builds its own; the earlier one goes back to the host.
    h.host().Params().SetValue("BBM RB: BB Mark Location", 5);
    h.Scheme()->Initialize();
    std::vector<u16> moved(129, BadBlockMgr::SPECIAL_BBMARK_END);
    for (u32 k = 0; k < 5; ++k)
        moved[k] = 0;
    moved[5] = kLow;
    EXPECT_EQ(Descriptor(h.Scheme(), 129), moved);
    h.host().Params().SetValue("BBM RB: BB Mark Style", 0);
    h.Scheme()->Initialize();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 0);
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), nullptr);
    EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
}

TEST(ReadBackTest, ARefusedDescriptorIsError553) {
    ExpectRefusedDescriptor(MakeSetup(kReadBack, Geometry(16, 1, 4), 2,
                                      {{"BBM RB: BB Mark Style", 4}, {"BBM RB: BB Mark Location", 3}}),
                            kReadBackFile);
}

// A page whose place would end beyond the host's window is refused with 40 under the
// scheme's file, before the window's own range is looked at.
TEST(ReadBackTest, APageBeyondTheWindowIsError40) {
    const SchemeGeometry g = Geometry(16, 2, 4);
    SchemeHarness h(MakeSetup(kReadBack, g, 2));
    ASSERT_TRUE(h.Initialize());
    std::vector<u8> buffer(2 * g.PageBytes(), 0xFF); // pages 0 and 1 of block 0
    ImagePageInfo window{};
    window.beg_data_p = buffer.data();
    window.end_data_p = buffer.data() + buffer.size() - 1;
    window.beg_addr = 0;
    u8* dest = nullptr;
    h.Scheme()->PageDataGetRead(0, 1, dest, window);
    EXPECT_EQ(dest, buffer.data() + g.PageBytes());
    // Block 1 lies in the scheme's read window (two image blocks), block 5 beyond it too.
    for (u32 blk : {1u, 5u}) {
        const auto r = bbtest::Report([&] { h.Scheme()->PageDataGetRead(blk, 0, dest, window); });
        ASSERT_TRUE(r) << blk;
        EXPECT_EQ(r->code, 40u);
        EXPECT_EQ(r->file, kReadBackFile);
        EXPECT_FALSE(r->hasMessage);
    }
    EXPECT_THAT(h.Finish().memoryProblems, IsEmpty());
}

// A device with a page in each of blocks 95-155 telling its block, read back through the
// window: which image blocks receive which chip blocks, and which stay as the host gave them.
class ReadBackReadTest : public ::testing::Test {
protected:
    static constexpr u32 kBlocks = 256;
    SchemeGeometry g = Geometry(kBlocks, 1, 8);

    std::vector<u8> ChipPage(u32 blk) const {
        std::vector<u8> page(g.PageBytes(), u8(blk));
        page[0] = 0xC0;
        page[g.MainBytes()] = 0xFF; // no mark
        return page;
    }
    SchemeRunResult Read(std::map<std::string, u32> values, std::array<std::vector<u32>, 4> bad = {}) {
        SchemeSetup s = MakeSetup(kReadBack, g, kBlocks, std::move(values));
        SchemeDevices devices;
        devices.badBlocks = bad;
        for (unsigned k = 0; k < 4; ++k)
            for (u32 b = 95; b < 156; ++b)
                devices.pages[k][{b, 0}] = ChipPage(b);
        SchemeHarness h(s);
        EXPECT_TRUE(h.Initialize());
        EXPECT_TRUE(h.PowerUp(devices));
        EXPECT_TRUE(h.Translate());
        ose::debug_clear();
        EXPECT_TRUE(h.Read(0));
        m_debug = ose::debug_lines();
        EXPECT_TRUE(h.PowerDown());
        return h.Finish();
    }
    std::vector<u8> ImageBlock(const SchemeRunResult& r, u32 blk) const {
        const std::vector<u8>& rb = r.sockets[0].readBack;
        const std::size_t at = std::size_t(blk) * g.PageBytes();
        return std::vector<u8>(rb.begin() + std::ptrdiff_t(at),
                               rb.begin() + std::ptrdiff_t(at + g.PageBytes()));
    }
    std::vector<u8> Untouched() const { return std::vector<u8>(g.PageBytes(), 0xFF); }
    std::vector<std::string> m_debug;
};

TEST_F(ReadBackReadTest, AWindowInPlace) {
    const SchemeRunResult r =
        Read({{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}});
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 b : {99u, 150u, 155u, 0u, 255u})
        EXPECT_EQ(ImageBlock(r, b), Untouched()) << b;
    for (u32 b : {100u, 125u, 149u})
        EXPECT_EQ(ImageBlock(r, b), ChipPage(b)) << b;
    EXPECT_THAT(m_debug, Contains("PageDataGetRead Block #99 over range A"));
    EXPECT_THAT(m_debug, Contains("PageDataGetRead Block #150 over range A"));
}

// Moved, a block bad on socket index 2 only is tested by the chip block read (120, image
// block 20), not the image block: it is read from no socket, and image block 20 stays as the
// host gave it; chip block 20, bad on socket index 1 but outside the window, does not matter.
TEST_F(ReadBackReadTest, AMovedWindowLeavesOutItsBadChipBlocks) {
    std::array<std::vector<u32>, 4> bad;
    bad[2] = {120};
    bad[1] = {20};
    const std::map<std::string, u32> moved = {{"BBM RB: Move Read Blocks", 1},
                                              {"BBM RB: Read Chip Blocks From", 100},
                                              {"BBM RB: Total Read Blocks", 50}};
    const SchemeRunResult r = Read(moved, bad);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.readBlocks, 50u);
    for (u32 l : {0u, 19u, 21u, 49u})
        EXPECT_EQ(ImageBlock(r, l), ChipPage(100 + l)) << l;
    EXPECT_EQ(ImageBlock(r, 20), Untouched());
    EXPECT_EQ(ImageBlock(r, 50), Untouched());
    EXPECT_THAT(r.misCompares, IsEmpty());
    // The lines name the image block; the chip block read is the one tested.
    EXPECT_THAT(m_debug, Contains("PageDataGetRead Bad block at dut #2, block #20"));
    EXPECT_THAT(m_debug, Contains("BlockNumTranslate Bad block at dut #2, block #20"));
    EXPECT_EQ(r.sockets[2].placement.at(20), 0u);
    EXPECT_EQ(r.sockets[1].placement.at(20), 120u);

    std::map<std::string, u32> readBad = moved;
    readBad["BBM RB: Read Bad Blocks"] = 1;
    const SchemeRunResult all = Read(readBad, bad);
    ASSERT_FALSE(all.error) << all.error->Describe();
    EXPECT_EQ(ImageBlock(all, 20), ChipPage(120));
    EXPECT_EQ(all.sockets[2].placement.at(20), 120u);
}

// Bad blocks never fail a socket here, block 0 included.
TEST_F(ReadBackReadTest, BadBlocksFailNoSocket) {
    std::array<std::vector<u32>, 4> bad;
    bad[0] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; // more than the limit of 8
    const SchemeRunResult r = Read({}, bad);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.badBlocksReadNotify, 0);
    EXPECT_TRUE(r.sockets[0].active);
}

// ---- Destruction and registration ----

struct Entry {
    u32 id;
    const char* name;
    const char* file;
    const char* dtor;
    SchemeSetup setup;
};

std::vector<Entry> Entries() {
    return {
        {kBBMark, "Skip with Specail Bad Block Mark", kBBMarkFile, "BBMgr_Skip_BBMark: dtor",
         MakeSetup(kBBMark, Geometry(16, 1, 4), 2, {{"Bad Block Marker Offset", 2}})},
        {kInventec, "Skip_Inventec", kInventecFile, "BBMgr_Skip_Inventec: dtor",
         MakeSetup(kInventec, LargePage(16, 1, 4), 2)},
        {kRgb, "Skip with Required Good Blocks", kRgbFile, "BBMgr_Skip_RGB: dtor",
         MakeSetup(kRgb, LargePage(16, 1, 4), 2, {{kRgbStart, 1}, {kRgbBlocks, 1}})},
        {kPrivate, "Skip Bad Blocks within PrivateArea", kPrivateFile, "BBMgr_Skip_PRA: dtor",
         MakeSetup(kPrivate, LargePage(16, 1, 4), 2, {{"Blocks of Private Area", 4}})},
        {kReadBack, "BBM_ReadBack", kReadBackFile, "BBMgr_ReadBack: dtor",
         MakeSetup(kReadBack, Geometry(16, 1, 4), 2,
                   {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}})},
        {kEmp, "EMP File System for SDKR2A", kEmpFile, "BBMgr_EMP_SDKR2A: dtor",
         MakeSetup(kEmp, Geometry(16, 1, 4), 2)},
    };
}

void PrintTo(const Entry& e, std::ostream* os) {
    *os << "scheme " << e.id;
}

class SkipMarksEntryTest : public ::testing::TestWithParam<Entry> {};

// Registered under its id, name and file; the class's destructor line, then the base's; the
// descriptor back with the host.
TEST_P(SkipMarksEntryTest, RegisteredAndDestroyed) {
    const Entry& e = GetParam();
    BadBlockMgr::GetAllBBSchemes();
    BadBlockMgr::BBQ_Ptr entry = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(e.id), &entry));
    void* out = nullptr;
    ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_NAME, &out));
    EXPECT_STREQ(static_cast<const char*>(out), e.name);
    ASSERT_TRUE(entry(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(static_cast<const char*>(out), e.file);

    SchemeHarness h(e.setup);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    ose::debug_clear();
    const SchemeRunResult& r = h.Finish();
    std::vector<std::string> dtors;
    for (const std::string& line : r.debugLines)
        if (line.size() > 6 && line.compare(line.size() - 6, 6, ": dtor") == 0)
            dtors.push_back(line);
    EXPECT_THAT(dtors, ElementsAre(e.dtor, "BadBlockMgr: dtor"));
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, SkipMarksEntryTest, ::testing::ValuesIn(Entries()),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                             return "Id" + std::to_string(info.param.id);
                         });

} // namespace
