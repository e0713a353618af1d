// The variants of the sixteen-partition scheme on the scheme bench: the Qualcomm scheme's
// placement with each one's short-partition line, their mark descriptors (and the page
// sizes they build them for), the Marvell scheme's gap rule, the valid page count of the
// Harman V2 scheme, the erased pages the MLC scheme leaves out, and their refusals.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using parttest::Codes;
using parttest::kUnused;
using parttest::Part;
using parttest::PartSetup;
using parttest::Placement;
using parttest::ProgrammedBlocks;
using parttest::Ranges;
using parttest::Small;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr u32 kMarvell = 105, kInfinion = parttest::kInfinion, kMlc = 153, kHarman = 190, kOmap = 217,
              kHarmanV2 = 221;
const std::vector<u32> kVariants = {kMarvell, kInfinion, kMlc, kHarman, kOmap, kHarmanV2};

const char* FileOf(u32 id) {
    switch (id) {
    case kMarvell:
        return "..\\BBMgr_Marvell";
    case kInfinion:
        return "..\\BBMgr_InfinionMPF";
    case kMlc:
        return "..\\BBMgr_SkipMPF_MLC";
    case kHarman:
        return "..\\BBMgr_HarmanMPF";
    case kOmap:
        return "..\\BBMgr_Skip_MPF_OMAP";
    case kHarmanV2:
        return "..\\BBMgr_HarmanMPF_V2";
    }
    return "";
}

const std::vector<Part> kOne = {{0, 9, 8}};
const std::vector<Part> kFive = {{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}, {8, 11, 2}};
const std::map<std::string, u32> kExtra5 = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}};

// ---- Placement and program selection ----

// The placement and selection cases are PartitionSchemesTest's, one table for the
// partition schemes.

// ---- Mark descriptors ----

struct DescriptorCase {
    const char* name;
    u32 id;
    u32 mainWords, spareWords;
    u8 widthBits;
    std::map<std::string, u32> values;
    int has;                // HasSpecialBBmark
    std::vector<u16> codes; // up to and including the end code; empty: none held
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.name;
}

class QmpVariantDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(QmpVariantDescriptorTest, CodesTheEngineReads) {
    const DescriptorCase& c = GetParam();
    SchemeGeometry g = Small();
    g.mainWords = c.mainWords;
    g.spareWords = c.spareWords;
    g.widthBits = c.widthBits;
    SchemeSetup setup = PartSetup(c.id, kOne, g, 1);
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), c.has);
    const u16* codes = h.Scheme()->GetSpecialBBmark();
    if (c.codes.empty()) {
        EXPECT_EQ(codes, nullptr);
    } else {
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(std::vector<u16>(codes, codes + c.codes.size()), c.codes);
    }
    // A second initialisation keeps it: the mark parameters are not read again.
    h.host().Params().SetValue("Special BB Mark Valid", 0);
    h.Scheme()->Initialize();
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), codes);
    if (codes) {
        EXPECT_EQ(std::vector<u16>(codes, codes + c.codes.size()), c.codes);
    }
    h.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpVariantDescriptorTest,
    ::testing::Values(
        // 64 codes whatever the spare area.
        DescriptorCase{"HarmanLargeX8", kHarman, 2048, 128, 8, {}, 1, Codes({{0, 3}}, 63)},
        DescriptorCase{"HarmanExtra", kHarman, 2048, 128, 8, kExtra5, 1, Codes({{0, 3}, {5, 3}}, 63)},
        DescriptorCase{"HarmanExtraLast",
                       kHarman,
                       2048,
                       128,
                       8,
                       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 62}},
                       1,
                       Codes({{0, 3}, {62, 3}}, 63)},
        DescriptorCase{
            "HarmanSmallX16High",
            kHarman,
            256,
            8,
            16,
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
            1,
            Codes({{0, 5}, {2, 5}, {5, 5}}, 63)},
        DescriptorCase{"HarmanV2", kHarmanV2, 2048, 128, 8, kExtra5, 1, Codes({{0, 3}, {5, 3}}, 63)},
        DescriptorCase{"Mlc", kMlc, 2048, 128, 8, {}, 1, Codes({{0, 3}}, 63)},
        // 217: 16, 64 or 224 codes by the main area's size.
        DescriptorCase{"OmapSmall", kOmap, 512, 16, 8, {}, 1, Codes({{0, 3}, {5, 3}}, 15)},
        DescriptorCase{"OmapLarge", kOmap, 2048, 128, 8, kExtra5, 1, Codes({{0, 3}, {5, 3}}, 63)},
        DescriptorCase{"OmapFourK", kOmap, 4096, 224, 8, {}, 1, Codes({{0, 3}}, 223)},
        DescriptorCase{"OmapFourKX16", kOmap, 2048, 112, 16, {}, 1, Codes({{0, 1}}, 223)},
        // Fixed positions.
        DescriptorCase{"MarvellX8", kMarvell, 2048, 128, 8, kExtra5, 1, Codes({{0, 3}, {5, 3}}, 6)},
        DescriptorCase{"MarvellX16", kMarvell, 1024, 32, 16, {}, 1, Codes({{0, 1}, {5, 1}}, 6)},
        DescriptorCase{"InfinionX8", kInfinion, 2048, 128, 8, {}, 1, Codes({{0, 3}, {52, 3}, {53, 3}}, 54)},
        DescriptorCase{"InfinionX16", kInfinion, 1024, 32, 16, {}, 1, Codes({{0, 1}, {26, 1}, {27, 1}}, 28)},
        // Small pages: no descriptor offered, and none held.
        DescriptorCase{"InfinionSmall", kInfinion, 512, 16, 8, {}, 0, {}}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

// A block is bad where every position of the descriptor is marked; fewer leave it good.
struct MarkCase {
    u32 id;
    std::map<std::string, u32> values;
    std::vector<u32> all, fewer; // spare bytes marked
};

TEST(QmpVariantMarkTest, BadOnlyWhereEveryPositionIsMarked) {
    const std::vector<MarkCase> cases = {
        {kHarman, kExtra5, {0, 5}, {0}},
        {kOmap, kExtra5, {0, 5}, {5}},
        {kMarvell, {}, {0, 5}, {0}},
        {kInfinion, {}, {0, 52, 53}, {0, 52}},
        {kInfinion, {}, {0, 52, 53}, {52, 53}},
    };
    const SchemeGeometry g = Small();
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.id);
        SchemeDevices devices;
        std::vector<u8> all(g.PageBytes(), 0xFF), fewer(g.PageBytes(), 0xFF);
        for (u32 b : c.all)
            all[g.MainBytes() + b] = 0x00;
        for (u32 b : c.fewer)
            fewer[g.MainBytes() + b] = 0x00;
        for (u32 page : {0u, 1u}) {
            devices.pages[1][{4, page}] = fewer;
            devices.pages[1][{6, page}] = all;
        }
        SchemeSetup setup = PartSetup(c.id, {{0, 9, 6}}, g, 10);
        for (const auto& [name, value] : c.values)
            setup.values[name] = value;
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.sockets[1].badBlocks, ElementsAre(6u));
        EXPECT_EQ(Placement(r, 1, 4, 6), (std::vector<u32>{4, 5, 7}));
    }
}

// ---- Refusals ----

struct RefusalCase {
    const char* name;
    u32 id;
    SchemeGeometry geometry;
    std::vector<Part> parts;
    std::map<std::string, u32> values;
    std::vector<std::string> missing;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class QmpVariantRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(QmpVariantRefusalTest, InitialisationReports) {
    const RefusalCase& c = GetParam();
    SchemeSetup setup = PartSetup(c.id, c.parts, c.geometry, 1);
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    for (const std::string& name : c.missing)
        setup.values.erase(name);
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, FileOf(c.id));
    EXPECT_THAT(r.memoryProblems, IsEmpty());
}

SchemeGeometry Pages(u32 mainWords, u32 spareWords, u8 widthBits = 8) {
    SchemeGeometry g = Small();
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    g.widthBits = widthBits;
    return g;
}

const char kBadOffset[] = "Invalid setting for \"Bad Block Marker Offset\"";

std::map<std::string, u32> Offset(u32 offset) {
    return {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", offset}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpVariantRefusalTest,
    ::testing::Values(
        // The extra mark on the end code or past it: never written past the codes.
        RefusalCase{"HarmanOffsetOnTheEndCode", kHarman, Small(), kOne, Offset(63), {}, kBadOffset},
        RefusalCase{"MlcOffsetPastTheCodes", kMlc, Small(), kOne, Offset(100), {}, kBadOffset},
        RefusalCase{"V2OffsetOnTheEndCode", kHarmanV2, Small(), kOne, Offset(63), {}, kBadOffset},
        // 217 by its own count: 16 codes on small pages, 224 on 4096-byte ones.
        RefusalCase{"OmapSmallOffset15", kOmap, Pages(512, 16), kOne, Offset(15), {}, kBadOffset},
        RefusalCase{"OmapFourKOffset223", kOmap, Pages(4096, 224), kOne, Offset(223), {}, kBadOffset},
        RefusalCase{"OmapPageSize", kOmap, Pages(1024, 32), kOne, {}, {}, "Page Size is not supported"},
        RefusalCase{"OmapPageSize8K", kOmap, Pages(8192, 448), kOne, {}, {}, "Page Size is not supported"},
        RefusalCase{"InfinionMissingImpName",
                    kInfinion,
                    Small(),
                    kOne,
                    {},
                    {"IMP Partition 2 End"},
                    "Missing parameter: IMP Partition 2 End"},
        RefusalCase{"V2MissingValidPageCount",
                    kHarmanV2,
                    Small(),
                    kFive,
                    {},
                    {},
                    "Missing parameter: QMP Partition 5 validpagecnt"},
        RefusalCase{"MarvellOutOfOrder",
                    kMarvell,
                    Small(),
                    {{10, 19, 8}, {0, 9, 8}},
                    {},
                    {},
                    "Partitions overlap or are out of order."},
        RefusalCase{"MarvellWidth",
                    kMarvell,
                    Pages(2048, 128, 32),
                    kOne,
                    {},
                    {},
                    "device data width specified niether 16 nor 8!?"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- Harman V2: the valid page count ----

SchemeSetup FivePartitions(u32 validPages) {
    SchemeSetup setup = PartSetup(kHarmanV2, kFive);
    setup.values["QMP Partition 5 validpagecnt"] = validPages;
    return setup;
}

// Four pages a block; partition 5 of two blocks with 5 valid pages: pages 2 and 3 of its
// second block (logical 9) get no data on any socket, pages 0 and 1 do; the first block
// and partitions 1-4 are whole. A read still stores every page where the image holds it.
TEST(QmpVariantValidPagesTest, PagesPastTheCountAreLeftOut) {
    const SchemeGeometry g = Small();
    SchemeDevices devices;
    devices.badBlocks[2] = {9};
    // What socket 0's block 9 page 2 already holds: the read must bring it back.
    const std::vector<u8> held(g.PageBytes(), 0x5A);
    devices.pages[0][{9, 2}] = held;
    SchemeHarness h(FivePartitions(5));
    ASSERT_TRUE(h.Initialize());
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Program());
    ASSERT_TRUE(h.Read(0));
    const SchemeRunResult& r = h.Finish();
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "socket " << s);
        for (u32 page = 0; page < 4; ++page)
            EXPECT_NE(r.sockets[s].Page(8, page), nullptr) << "page " << page;
        EXPECT_NE(r.sockets[s].Page(9, 0), nullptr);
        EXPECT_NE(r.sockets[s].Page(9, 1), nullptr);
        EXPECT_EQ(r.sockets[s].Page(9, 2), nullptr);
        EXPECT_EQ(r.sockets[s].Page(9, 3), nullptr);
        EXPECT_NE(r.sockets[s].Page(6, 3), nullptr) << "partition 4 whole";
    }
    ASSERT_NE(r.sockets[2].Page(9, 1), nullptr);
    EXPECT_EQ(r.sockets[2].Page(9, 1)->physBlk, 10u);
    const std::vector<u8>& back = r.sockets[0].readBack;
    const u64 at = (9 * u64(g.pagesPerBlock) + 2) * g.PageBytes();
    ASSERT_GE(back.size(), at + g.PageBytes());
    EXPECT_EQ(
        std::vector<u8>(back.begin() + std::ptrdiff_t(at), back.begin() + std::ptrdiff_t(at + g.PageBytes())),
        held);
}

// Partitions 1-4 only, or a fifth after an unused one: no count is read (none is given)
// and every page is programmed.
TEST(QmpVariantValidPagesTest, FirstFourPartitionsAreWhole) {
    const Part none{kUnused, kUnused, 0};
    for (const std::vector<Part>& parts :
         {std::vector<Part>(kFive.begin(), kFive.begin() + 4),
          std::vector<Part>{kFive[0], kFive[1], kFive[2], kFive[3], none, {20, 29, 2}}}) {
        const SchemeRunResult r = SchemeHarness::Run(PartSetup(kHarmanV2, parts), SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        std::size_t pages = 0;
        for (const Part& p : parts)
            pages += p.start == kUnused ? 0 : p.length * Small().pagesPerBlock;
        EXPECT_EQ(r.sockets[0].pages.size(), pages);
    }
}

// A count beyond the last block's pages leaves nothing out.
TEST(QmpVariantValidPagesTest, CountCoveringTheBlockLeavesNothingOut) {
    const SchemeRunResult r = SchemeHarness::Run(FivePartitions(8), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (u32 page = 0; page < 4; ++page)
        EXPECT_NE(r.sockets[1].Page(9, page), nullptr) << "page " << page;
}

// ---- MLC: erased pages ----

// Logical block 1: page 2 all 0xFF (main and spare) is not programmed on any socket and
// named on the debug output; page 3, erased but for one byte, is programmed.
TEST(QmpVariantBlankPageTest, ErasedPagesAreNotProgrammed) {
    const SchemeGeometry g = Small();
    const SchemeSetup setup = parttest::ErasedPagesSetup();
    SchemeDevices devices;
    devices.badBlocks[3] = {5};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(r.sockets[s].Page(1, 2), nullptr) << "socket " << s;
        EXPECT_NE(r.sockets[s].Page(1, 3), nullptr) << "socket " << s;
        EXPECT_EQ(r.sockets[s].pages.size(), 4u * g.pagesPerBlock - 1) << "socket " << s;
    }
    EXPECT_THAT(r.debugLines, Contains("Page Skip on Blk = 1, Page = 2"));
    EXPECT_EQ(std::count_if(r.debugLines.begin(), r.debugLines.end(),
                            [](const std::string& l) { return l.rfind("Page Skip on Blk", 0) == 0; }),
              1);
}

// ---- The family's common ground ----

TEST(QmpVariantFamilyTest, DestructorLinesInOrder) {
    const std::map<u32, std::string> own = {
        {kMarvell, "BBMgr_Marvell: dtor"},    {kInfinion, "BBMgr_InfinionMPF: dtor"},
        {kMlc, "BBMgr_SkipMPF_MLC: dtor"},    {kHarman, "BBMgr_HarmanMPF: dtor"},
        {kOmap, "BBMgr_Skip_MPF_OMAP: dtor"}, {kHarmanV2, "BBMgr_HarmanMPF_V2: dtor"}};
    for (const auto& [id, line] : own) {
        const SchemeRunResult r = SchemeHarness::Run(PartSetup(id, kOne), SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        std::vector<std::string> dtors;
        for (const std::string& l : r.debugLines)
            if (l.find(": dtor") != std::string::npos)
                dtors.push_back(l);
        EXPECT_EQ(dtors, (std::vector<std::string>{line, "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor",
                                                   "BadBlockMgr: dtor"}))
            << "scheme " << id;
    }
}

// Every host memory request of initialisation refused in turn (maps, descriptor, the MLC
// scheme's erased page): 553 "Malloc is not successful.", nothing kept, and never a
// descriptor offered that is not there.
TEST(QmpVariantFamilyTest, EveryRefusedAllocationIsReported) {
    for (u32 id : kVariants) {
        std::uint64_t calls = 0;
        {
            SchemeHarness h(PartSetup(id, kOne));
            ASSERT_TRUE(h.Initialize());
            EXPECT_TRUE(!h.Scheme()->HasSpecialBBmark() || h.Scheme()->GetSpecialBBmark()) << "scheme " << id;
            h.Scheme()->Initialize();
            calls = h.host().Memory().MallocCalls();
            const SchemeRunResult& r = h.Finish();
            EXPECT_THAT(r.memoryProblems, IsEmpty()) << "scheme " << id;
        }
        // The engine's two byte maps come first and its mark page after the scheme's.
        ASSERT_EQ(calls, id == kMlc ? 9u : 8u) << "scheme " << id;
        for (std::uint64_t n = 3; n < calls; ++n) {
            SchemeSetup setup = PartSetup(id, kOne);
            setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
            SchemeHarness h(setup);
            EXPECT_FALSE(h.Initialize());
            const SchemeRunResult& r = h.Finish();
            ASSERT_TRUE(r.error) << "scheme " << id << " call " << n;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << "scheme " << id << " call " << n;
            EXPECT_EQ(r.error->file, FileOf(id));
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
    }
}

} // namespace
