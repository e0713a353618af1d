// The partition schemes on the scheme bench: each partition's data on that partition's
// good blocks, everything else out of the program selection, the sockets short of good
// blocks failed one by one, the mark descriptors the engine reads, and the tables refused
// before anything is placed.
#include "PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using parttest::Blocks;
using parttest::Codes;
using parttest::kUnused;
using parttest::Part;
using parttest::PartSetup;
using parttest::Placement;
using parttest::ProgrammedBlocks;
using parttest::Ranges;
using parttest::Small;
using parttest::SmpSetup;

constexpr u32 kQualcomm = 6, kQmp = 26, kXLoader = 114, kQmp21 = parttest::kQmp21, kGeneric = 116, kNfc = 129;
// Scheme 26's variants, and the "Skip with Partition" schemes (tables in pages).
constexpr u32 kMarvell = 105, kInfinion = parttest::kInfinion, kQmpMlc = 153, kHarman = 190, kQmpOmap = 217,
              kHarmanV2 = 221;
constexpr u32 kSmp = 66, kSmpBoot = 120, kSmpNoBoot = 149, kSmpV21 = 215;

// ---- Placement ----

// Two partitions, four sockets with their own bad blocks: each partition's data on that
// partition's good blocks only; a socket short of good blocks in one partition is failed
// with the partition named from 0 (the DUT, or the SKT under 26 and 217), the others go on.
TEST(PartitionPlacementTest, EachPartitionsDataOnItsOwnGoodBlocks) {
    const char* const kSkt = "Not enough blocks in partition 1 on SKT 3 \n";
    const char* const kDut = "Not enough blocks in partition 1 on DUT3 \n";
    const struct {
        u32 id;
        const char* shortLine;
    } cases[] = {{kQmp, kSkt},    {kGeneric, kDut}, {kXLoader, kDut},  {kNfc, kDut},
                 {kQmp21, kDut},  {kMarvell, kDut}, {kInfinion, kDut}, {kQmpMlc, kDut},
                 {kHarman, kDut}, {kQmpOmap, kSkt}, {kHarmanV2, kDut}};
    for (const auto& [id, shortLine] : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeSetup setup = PartSetup(id, {{0, 9, 8}, {10, 19, 8}});
        SchemeDevices devices;
        devices.badBlocks[0] = {3, 12, 13};
        devices.badBlocks[1] = {12, 13, 17};
        devices.badBlocks[3] = {9};
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.findings, IsEmpty());

        EXPECT_EQ(Ranges(r.programSelection), "0-7, 10-17");
        EXPECT_EQ(r.programSelectionPending, r.programSelection) << "every edit committed";
        EXPECT_EQ(r.progBlocks, 64u);
        EXPECT_EQ(Placement(r, 0, 0, 9), (std::vector<u32>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(Placement(r, 0, 10, 19), (std::vector<u32>{10, 11, 14, 15, 16, 17, 18, 19, 20, 21}));
        for (u32 b = 0; b < 20; ++b)
            EXPECT_EQ(r.sockets[2].placement[b], b);
        EXPECT_EQ(r.sockets[0].placement[20], kUnused) << "outside every partition: unmapped";
        EXPECT_EQ(ProgrammedBlocks(r, 0),
                  (std::vector<u32>{0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 14, 15, 16, 17, 18, 19}));
        EXPECT_EQ(ProgrammedBlocks(r, 3),
                  (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17}));
        EXPECT_THAT(r.sockets[0].writesToBadBlocks, IsEmpty());

        EXPECT_THAT(r.eventLog, Contains(std::string(shortLine)));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, 1u);
        EXPECT_FALSE(r.sockets[1].active);
        EXPECT_THAT(r.sockets[1].pages, IsEmpty());
    }
}

// The same blocks the image gave, page for page: logical block L's pages are image block L's.
TEST(PartitionPlacementTest, PagesAreTheImageBlocksOfTheirLogicalNumber) {
    SchemeSetup setup = PartSetup(kQmp, {{2, 7, 3}});
    SchemeDevices devices;
    devices.badBlocks[0] = {2};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const SchemeGeometry& g = setup.geometry;
    for (u32 blk = 2; blk < 5; ++blk) {
        const bbtest::SchemePage* p = r.sockets[0].Page(blk, 1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->physBlk, blk + 1);
        const std::vector<u8> want = bbtest::ImagePage(setup.image, g, blk, 1);
        EXPECT_EQ(p->main, std::vector<u8>(want.begin(), want.begin() + g.MainBytes()));
        EXPECT_EQ(p->spare, std::vector<u8>(want.begin() + g.MainBytes(), want.end()));
    }
    EXPECT_EQ(Ranges(r.programSelection), "2-4");
}

struct ShortCase {
    const char* name;
    u32 id;
    Part part;
    std::vector<u32> bad; // on socket index 2
    u8 failed;            // the sockets failed, bit s = socket index s
};

void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.name;
}

class PartitionShortTest : public ::testing::TestWithParam<ShortCase> {};

// Whether a partition has enough good blocks: as many bad blocks as its spare blocks fit.
TEST_P(PartitionShortTest, SocketFailsOnlyWhenTheDataDoNotFit) {
    const ShortCase& c = GetParam();
    SchemeSetup setup = PartSetup(c.id, {c.part});
    SchemeDevices devices;
    devices.badBlocks[2] = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    u8 failed = 0;
    for (const auto& m : r.misCompares)
        failed |= m.socketMask;
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(r.misCompares.size(), std::size_t(std::popcount(c.failed)));
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(r.sockets[s].active, !((c.failed >> s) & 1)) << "socket " << s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionShortTest,
    ::testing::Values(ShortCase{"ExactFit", kQmp, {10, 19, 8}, {12, 19}, 0},
                      ShortCase{"OneTooMany", kQmp, {10, 19, 8}, {12, 13, 19}, 0x04},
                      ShortCase{"BadOutsideNotCounted", kQmp, {10, 19, 8}, {3, 9, 12, 13, 20}, 0},
                      ShortCase{"BadAtStart", kGeneric, {10, 19, 9}, {10}, 0},
                      ShortCase{"LengthZero", kGeneric, {10, 19, 0}, {11, 12}, 0},
                      // A length beyond the size always comes out short, bad blocks or not.
                      ShortCase{"V21LengthBeyondSize", kQmp21, {10, 19, 11}, {}, 0x0F},
                      ShortCase{"V21ExactFit", kQmp21, {10, 19, 8}, {18, 19}, 0}),
    [](const ::testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

TEST(PartitionPlacementTest, TwoShortSocketsAreFailedInSocketOrder) {
    SchemeSetup setup = PartSetup(kQmp, {{0, 4, 4}, {5, 9, 5}});
    SchemeDevices devices;
    devices.badBlocks[0] = {6};
    devices.badBlocks[3] = {7};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 1 on SKT 4 \n"));
    EXPECT_THAT(r.eventLog, Contains("Not enough blocks in partition 1 on SKT 1 \n"));
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[1].socketMask, 0x08);
}

// ---- Program selection ----

struct SelectionCase {
    const char* name;
    SchemeSetup setup;
    std::string selected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class PartitionSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

// What stays selected after Initialize, as committed: the host acts on nothing else.
TEST_P(PartitionSelectionTest, OnlyTheDataBlocksStaySelected) {
    const SelectionCase& c = GetParam();
    const SchemeRunResult r = SchemeHarness::Run(c.setup, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), c.selected);
    EXPECT_EQ(r.programSelectionPending, r.programSelection);
}

const Part kNone{kUnused, kUnused, 0};

std::vector<Part> SixteenUsed() {
    std::vector<Part> parts;
    for (u32 p = 0; p < 15; ++p)
        parts.push_back({2 * p, 2 * p + 1, 1});
    parts.push_back({30, 40, 2});
    return parts;
}

const char kSixteenData[] = "0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30-31";

// One table for the partition schemes, the scheme in each case's setup: block tables
// (PartSetup) and the "Skip with Partition" page tables (SmpSetup).
INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionSelectionTest,
    ::testing::Values(
        SelectionCase{"AscendingWithGaps", PartSetup(kQmp, {{2, 9, 3}, {12, 30, 10}}), "2-4, 12-21"},
        // An unused partition between two used ones changes nothing.
        SelectionCase{"UnusedBetween", PartSetup(kQmp, {{0, 9, 8}, kNone, {10, 19, 8}}), "0-7, 10-17"},
        SelectionCase{"NoPartitionUsed", PartSetup(kQmp, {}), ""},
        SelectionCase{"GenericNoPartitionUsed", PartSetup(kGeneric, {}), ""},
        SelectionCase{"V21NoPartitionUsed", PartSetup(kQmp21, {}), ""},
        // The first partition unused: the second one's data are kept.
        SelectionCase{"FirstUnusedSecondUsed", PartSetup(kQmp, {kNone, {10, 19, 8}}), "10-17"},
        SelectionCase{"DataToTheDeviceEnd", PartSetup(kQmp, {{60, 63, 4}}), "60-63"},
        SelectionCase{"SixteenthUsed", PartSetup(kQmp, SixteenUsed()), kSixteenData},
        SelectionCase{"GenericOutOfOrderWithHoles",
                      PartSetup(kGeneric, {{40, 50, 3}, kNone, {5, 9, 2}, {20, 29, 0}}), "5-6, 40-42"},
        SelectionCase{"GenericToTheDeviceEnd", PartSetup(kGeneric, {{58, 63, 6}}), "58-63"},
        SelectionCase{"XLoaderLikeGeneric", PartSetup(kXLoader, {{30, 35, 2}, {1, 3, 3}}), "1-3, 30-31"},
        SelectionCase{"V21AnyOrder", PartSetup(kQmp21, {{30, 35, 2}, {1, 3, 3}}), "1-3, 30-31"},
        // Scheme 26's variants. Partition 16 in use: 105 keeps everything after its data, the
        // others take it out.
        SelectionCase{"MarvellSixteenthUsed", PartSetup(kMarvell, SixteenUsed()),
                      "0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30-63"},
        SelectionCase{"HarmanSixteenthUsed", PartSetup(kHarman, SixteenUsed()), kSixteenData},
        SelectionCase{"InfinionSixteenthUsed", PartSetup(kInfinion, SixteenUsed()), kSixteenData},
        // A partition index after the last used one: the tail goes, for 105 too.
        SelectionCase{"MarvellGapsAndTail", PartSetup(kMarvell, {{2, 9, 3}, {12, 30, 10}}), "2-4, 12-21"},
        SelectionCase{"MarvellNoPartitionUsed", PartSetup(kMarvell, {}), ""},
        SelectionCase{"OmapGapsAndTail", PartSetup(kQmpOmap, {{2, 9, 3}, {12, 30, 10}}), "2-4, 12-21"},
        // Tables in pages. 30 pages are 7.5 blocks: the partly used block counts whole.
        SelectionCase{"SmpLengthRoundsUp", SmpSetup(kSmp, {{40, 79, 30}}), "10-17"},
        // Start and End pages inside a block name that block.
        SelectionCase{"SmpPagesInsideBlocks", SmpSetup(kSmp, {{42, 77, 1}}), "10"},
        SelectionCase{"SmpLengthZeroAllReserve", SmpSetup(kSmp, {{40, 79, 0}}), ""},
        SelectionCase{"SmpNumberZero", SmpSetup(kSmp, {}), ""},
        SelectionCase{"SmpGapBetween", SmpSetup(kSmp, {Blocks(2, 5, 2), Blocks(10, 19, 3)}), "2-3, 10-12"},
        SelectionCase{"SmpAdjacent", SmpSetup(kSmp, {Blocks(0, 9, 9), Blocks(10, 19, 10)}), "0-8, 10-19"},
        SelectionCase{"SmpLastBlockOfTheDevice", SmpSetup(kSmp, {Blocks(60, 63, 4)}), "60-63"},
        SelectionCase{"SmpV21AsSmp", SmpSetup(kSmpV21, {Blocks(2, 5, 2), Blocks(10, 19, 3)}), "2-3, 10-12"},
        // No gap rule: blocks outside the partitions keep the host's selection.
        SelectionCase{"SmpNoOmapFirstReserveKept", SmpSetup(kSmpNoBoot, {Blocks(2, 9, 2), Blocks(10, 19, 3)}),
                      "0-12, 20-63"},
        SelectionCase{"SmpNoOmapAnyOrder", SmpSetup(kSmpNoBoot, {Blocks(10, 19, 3), Blocks(2, 9, 2)}),
                      "0-3, 10-63"},
        // The boot area: all its blocks but the last, whatever Length the host gave.
        SelectionCase{"SmpOmapBootArea", SmpSetup(kSmpBoot, {{0, 15, 4}, Blocks(10, 19, 3)}),
                      "0-2, 4-12, 20-63"},
        SelectionCase{"SmpOmapSingleBlockBootArea", SmpSetup(kSmpBoot, {{0, 3, 4}}), "1-63"},
        SelectionCase{"SmpOmapNumberZero", SmpSetup(kSmpBoot, {}), "0-63"}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

// The generic scheme selects its data again; the sixteen-partition scheme only deselects.
TEST(PartitionSelectionTest, UserDeselectedDataBlock) {
    for (u32 id : {kQmp, kGeneric}) {
        SchemeSetup setup = PartSetup(id, {{0, 9, 8}});
        setup.configureHost = [](sim::Host& host) {
            host.SectorSelectSet(SELECT_MAP_PROGRAM, 3, false);
            host.SectorSelectCommit();
        };
        const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(Ranges(r.programSelection), id == kQmp ? "0-2, 4-7" : "0-7") << "scheme " << id;
    }
}

// ---- The data offset of v2.1 ----

TEST(PartitionDataOffsetTest, HeaderBlocksAreNeverProgrammed) {
    const SchemeGeometry g = Small();
    SchemeSetup setup = PartSetup(kQmp21, {{0, 9, 8}, {20, 29, 4}}, g);
    setup.values["QMP Data Offset"] = g.pagesPerBlock * g.PageWords(); // one block
    SchemeDevices devices;
    devices.badBlocks[1] = {2, 22};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(Ranges(r.programSelection), "1-8, 21-24");
    EXPECT_EQ(Placement(r, 0, 1, 8), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Placement(r, 1, 1, 8), (std::vector<u32>{0, 1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Placement(r, 1, 21, 24), (std::vector<u32>{20, 21, 23, 24}));
    EXPECT_EQ(r.sockets[0].Page(0, 0), nullptr) << "image block 0 is the header";
    const bbtest::SchemePage* p = r.sockets[0].Page(1, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->physBlk, 0u);
    const std::vector<u8> want = bbtest::ImagePage(setup.image, g, 1, 0);
    EXPECT_EQ(p->main, std::vector<u8>(want.begin(), want.begin() + g.MainBytes()));
}

TEST(PartitionDataOffsetTest, OffsetZeroPlacesAsTheSixteenPartitionScheme) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 12};
    devices.badBlocks[2] = {15, 16};
    const SchemeRunResult a = SchemeHarness::Run(PartSetup(kQmp, {{0, 9, 8}, {10, 19, 7}}), devices);
    const SchemeRunResult b = SchemeHarness::Run(PartSetup(kQmp21, {{0, 9, 8}, {10, 19, 7}}), devices);
    ASSERT_FALSE(a.error) << a.error->Describe();
    ASSERT_FALSE(b.error) << b.error->Describe();
    EXPECT_EQ(a.programSelection, b.programSelection);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(Placement(a, s, 0, 19), Placement(b, s, 0, 19)) << "socket " << s;
}

// ---- Refused tables ----

struct RefusalCase {
    const char* name;
    u32 id;
    std::vector<Part> parts;
    std::map<std::string, u32> values; // set after the table
    std::vector<std::string> missing;  // parameters taken away
    u32 code;
    std::string message;
    std::string file;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class PartitionRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PartitionRefusalTest, InitialisationReports) {
    const RefusalCase& c = GetParam();
    SchemeSetup setup = PartSetup(c.id, c.parts);
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    for (const std::string& name : c.missing)
        setup.values.erase(name);
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.errorStep, "Initialize");
    EXPECT_EQ(r.error->code, c.code);
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->file, c.file);
}

const char kQmpFile[] = "..\\BBMgr_QualcommMPF";
const char kGenericFile[] = "..\\BBMgr_GenericMPF";
const char kQmp21File[] = "..\\BBMgr_QualcommMPF_21";

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionRefusalTest,
    ::testing::Values(RefusalCase{"Missing",
                                  kQmp,
                                  {{0, 9, 8}},
                                  {},
                                  {"QMP Partition 3 End"},
                                  553,
                                  "Missing parameter: QMP Partition 3 End",
                                  kQmpFile},
                      RefusalCase{"GenericMissingNamesTheHeader",
                                  kGeneric,
                                  {{0, 9, 8}},
                                  {},
                                  {"QMP Partition 16 Length"},
                                  553,
                                  "Missing parameter: QMP Partition 16 Length",
                                  "..\\BBMgr_GenericMPF.h"},
                      RefusalCase{"V21MissingZeroBased",
                                  kQmp21,
                                  {{0, 9, 8}},
                                  {},
                                  {"QMP Partition 0 Start"},
                                  553,
                                  "Missing parameter: QMP Partition 0 Start",
                                  kQmp21File},
                      RefusalCase{"EndBeyondDevice",
                                  kQmp,
                                  {{0, 64, 8}},
                                  {},
                                  {},
                                  553,
                                  "Partition End Address exceeds device size.",
                                  kQmpFile},
                      // The End test holds for an unused partition too, unless its End is all ones.
                      RefusalCase{"UnusedEndBeyondDevice",
                                  kGeneric,
                                  {{0, 9, 8}, {kUnused, 64, 0}},
                                  {},
                                  {},
                                  553,
                                  "Partition End Address exceeds device size.",
                                  kGenericFile},
                      RefusalCase{"StartPastEnd",
                                  kQmp,
                                  {{9, 5, 0}},
                                  {},
                                  {},
                                  553,
                                  "Partition Start Address is invalid value.",
                                  kQmpFile},
                      RefusalCase{"GenericStartPastEnd",
                                  kGeneric,
                                  {{9, 5, 0}},
                                  {},
                                  {},
                                  553,
                                  "Partition Start Address is invalid value.",
                                  kGenericFile},
                      RefusalCase{"LengthBeyondSize",
                                  kQmp,
                                  {{0, 9, 11}},
                                  {},
                                  {},
                                  553,
                                  "Partition Length is invalid value.",
                                  kQmpFile},
                      RefusalCase{"NfcLengthBeyondSize",
                                  kNfc,
                                  {{0, 9, 11}},
                                  {},
                                  {},
                                  553,
                                  "Partition Length is invalid value.",
                                  "..\\BBMgr_GenericMPF"},
                      RefusalCase{"Overlap",
                                  kQmp,
                                  {{0, 9, 8}, {9, 19, 8}},
                                  {},
                                  {},
                                  553,
                                  "Partitions overlap or are out of order.",
                                  kQmpFile},
                      RefusalCase{"OutOfOrder",
                                  kQmp,
                                  {{10, 19, 8}, {0, 9, 8}},
                                  {},
                                  {},
                                  553,
                                  "Partitions overlap or are out of order.",
                                  kQmpFile},
                      RefusalCase{"GenericOverlap",
                                  kGeneric,
                                  {{10, 19, 8}, {0, 10, 8}},
                                  {},
                                  {},
                                  553,
                                  "Partitions overlap or are out of order.",
                                  kGenericFile},
                      RefusalCase{"V21Overlap",
                                  kQmp21,
                                  {{10, 19, 8}, {5, 12, 2}},
                                  {},
                                  {},
                                  553,
                                  "Partitions overlap or are out of order.",
                                  kQmp21File},
                      RefusalCase{"MarkOffsetOnTheEndCode",
                                  kQmp,
                                  {{0, 9, 8}},
                                  {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 127}},
                                  {},
                                  553,
                                  "Invalid setting for \"Bad Block Marker Offset\"",
                                  kQmpFile},
                      RefusalCase{"V21MaxZero",
                                  kQmp21,
                                  {{0, 9, 8}},
                                  {{"QMP Max Partitions", 0}},
                                  {},
                                  553,
                                  "Image Error: Number of Partitions set to 0.",
                                  kQmp21File},
                      RefusalCase{"V21MissingMax",
                                  kQmp21,
                                  {{0, 9, 8}},
                                  {},
                                  {"QMP Max Partitions"},
                                  553,
                                  "Missing parameter: QMP Max Partitions",
                                  kQmp21File},
                      RefusalCase{"V21OffsetNotWholeBlocks",
                                  kQmp21,
                                  {{0, 9, 8}},
                                  {{"QMP Data Offset", 2176}},
                                  {},
                                  553,
                                  "This algorithm only supports data beginning at a block offset.",
                                  kQmp21File},
                      // One block of header: the data of 0..9 with length 10 would end at block 10.
                      RefusalCase{"V21DataPastEnd",
                                  kQmp21,
                                  {{0, 9, 10}},
                                  {{"QMP Data Offset", 4 * 2176}},
                                  {},
                                  553,
                                  "Partition Length is invalid value.",
                                  kQmp21File},
                      RefusalCase{"V21MarkPositionOnTheEndCode",
                                  kQmp21,
                                  {{0, 9, 8}},
                                  {{"BB Mark position", 63}},
                                  {},
                                  553,
                                  "Invalid setting for \"BB Mark position\"",
                                  kQmp21File},
                      // A used partition must end on the device, all-ones End or not.
                      RefusalCase{"UsedOpenEnd",
                                  kQmp,
                                  {{10, kUnused, 0}},
                                  {},
                                  {},
                                  553,
                                  "Partition End Address exceeds device size.",
                                  kQmpFile},
                      RefusalCase{"GenericUsedOpenEnd",
                                  kGeneric,
                                  {{10, kUnused, 0}},
                                  {},
                                  {},
                                  553,
                                  "Partition End Address exceeds device size.",
                                  kGenericFile},
                      RefusalCase{"V21UsedOpenEnd",
                                  kQmp21,
                                  {{10, kUnused, 0}},
                                  {},
                                  {},
                                  553,
                                  "Partition End Address exceeds device size.",
                                  kQmp21File},
                      RefusalCase{"V21MorePartitionsThanBlocks",
                                  kQmp21,
                                  {{0, 9, 8}},
                                  {{"QMP Max Partitions", 65}},
                                  {},
                                  553,
                                  "Invalid setting for \"QMP Max Partitions\"",
                                  kQmp21File}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(PartitionRefusalTest, PageSizeNotSupported) {
    SchemeGeometry g = Small();
    g.mainWords = 1024;
    g.spareWords = 32;
    const SchemeRunResult r = SchemeHarness::Run(PartSetup(kQmp, {{0, 9, 8}}, g), SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Page Size is not supported");
}

// ---- Mark descriptors ----

struct DescriptorCase {
    const char* name;
    u32 id;
    u32 mainWords, spareWords;
    u8 widthBits;
    std::map<std::string, u32> values;
    int has;                // HasSpecialBBmark
    std::vector<u16> codes; // from code 0 up to and including the end code
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.name;
}

class PartitionDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(PartitionDescriptorTest, CodesTheEngineReads) {
    const DescriptorCase& c = GetParam();
    SchemeGeometry g = Small();
    g.mainWords = c.mainWords;
    g.spareWords = c.spareWords;
    g.widthBits = c.widthBits;
    SchemeSetup setup = PartSetup(c.id, {{0, 9, 8}}, g, 1);
    for (const auto& [name, value] : c.values)
        setup.values[name] = value;
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize()) << h.Result().error->Describe();
    EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), c.has);
    const u16* codes = h.Scheme()->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(std::vector<u16>(codes, codes + c.codes.size()), c.codes);
    // A second initialisation keeps the descriptor: the mark parameters are not read again.
    h.host().Params().SetValue("Special BB Mark Valid", 0);
    h.Scheme()->Initialize();
    EXPECT_EQ(h.Scheme()->GetSpecialBBmark(), codes);
    EXPECT_EQ(std::vector<u16>(codes, codes + c.codes.size()), c.codes);
    h.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartitionDescriptorTest,
    ::testing::Values(
        DescriptorCase{"QmpLargeX8", kQmp, 2048, 128, 8, {}, 1, Codes({{0, 3}}, 127)},
        DescriptorCase{"QmpExtraX8",
                       kQmp,
                       2048,
                       128,
                       8,
                       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}},
                       1,
                       Codes({{0, 3}, {5, 3}}, 127)},
        DescriptorCase{"QmpMasksWithoutValid",
                       kQmp,
                       1024,
                       32,
                       16,
                       {{"Bad Block Mark Masks", 1}},
                       1,
                       Codes({{0, 1}}, 63)},
        DescriptorCase{"QmpSmallX8", kQmp, 512, 16, 8, {}, 1, Codes({{0, 3}, {5, 3}}, 15)},
        DescriptorCase{"QmpSmallX16", kQmp, 256, 8, 16, {}, 1, Codes({{0, 1}, {5, 1}}, 15)},
        DescriptorCase{
            "QmpSmallX16Low",
            kQmp,
            256,
            8,
            16,
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 1}},
            1,
            Codes({{0, 3}, {2, 3}, {5, 3}}, 15)},
        DescriptorCase{
            "QmpSmallX16High",
            kQmp,
            256,
            8,
            16,
            {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
            1,
            Codes({{0, 5}, {2, 5}, {5, 5}}, 15)},
        DescriptorCase{"GenericSmallX8", kGeneric, 512, 16, 8, {}, 1, Codes({{0, 3}, {5, 3}}, 6)},
        DescriptorCase{"GenericSmallX16", kGeneric, 256, 8, 16, {}, 1, Codes({{0, 1}, {5, 1}}, 6)},
        DescriptorCase{"GenericLargeNotOffered", kGeneric, 2048, 128, 8, {}, 0, Codes({{0, 3}, {5, 3}}, 6)},
        DescriptorCase{"XLoaderSmallX8", kXLoader, 512, 16, 8, {}, 1, Codes({{0, 3}, {5, 3}}, 6)},
        DescriptorCase{"NfcX8", kNfc, 2048, 128, 8, {}, 1, Codes({{0, 3}, {53, 3}}, 54)},
        DescriptorCase{"NfcX16", kNfc, 256, 8, 16, {}, 1, Codes({{0, 1}, {5, 1}}, 6)},
        DescriptorCase{"V21Default", kQmp21, 2048, 128, 8, {}, 1, Codes({{0, 3}}, 63)},
        DescriptorCase{"V21SmallX8Default", kQmp21, 512, 16, 8, {}, 1, Codes({{5, 3}}, 63)},
        DescriptorCase{
            "V21Position", kQmp21, 2048, 128, 8, {{"BB Mark position", 7}}, 1, Codes({{0, 3}, {7, 3}}, 63)},
        DescriptorCase{
            "V21X16Position1", kQmp21, 1024, 32, 16, {{"BB Mark position", 1}}, 1, Codes({{0, 1}}, 63)},
        DescriptorCase{"V21X16Position9",
                       kQmp21,
                       1024,
                       32,
                       16,
                       {{"BB Mark position", 9}},
                       1,
                       Codes({{0, 1}, {4, 1}}, 63)},
        DescriptorCase{"V21X16LastPosition",
                       kQmp21,
                       1024,
                       32,
                       16,
                       {{"BB Mark position", 125}},
                       1,
                       Codes({{0, 1}, {62, 1}}, 63)}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

// ---- The rest of the family ----

// "Qualcomm MSM6100 style" is "Skip Bad Blocks" with another name.
TEST(PartitionFamilyTest, QualcommRootPlacesAsSkip) {
    SchemeDevices devices;
    devices.badBlocks[0] = {3, 5};
    devices.badBlocks[2] = {1, 2, 60};
    SchemeSetup a = PartSetup(kQualcomm, {});
    SchemeSetup b = PartSetup(1, {});
    const SchemeRunResult ra = SchemeHarness::Run(a, devices);
    const SchemeRunResult rb = SchemeHarness::Run(b, devices);
    ASSERT_FALSE(ra.error) << ra.error->Describe();
    EXPECT_EQ(ra.progBlocks, rb.progBlocks);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(ra.sockets[s].placement, rb.sockets[s].placement);
        EXPECT_EQ(ProgrammedBlocks(ra, s), ProgrammedBlocks(rb, s));
    }
    EXPECT_EQ(ra.sockets[0].placement[3], 4u);
    EXPECT_EQ(ra.sockets[0].placement[4], 6u);
}

TEST(PartitionRefusalTest, V21X16MarkPositionPastTheCodes) {
    SchemeGeometry g = Small();
    g.mainWords = 1024;
    g.spareWords = 32;
    g.widthBits = 16;
    SchemeSetup setup = PartSetup(kQmp21, {{0, 9, 8}}, g, 1);
    setup.values["BB Mark position"] = 126; // word 63: the end code's place
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message, "Invalid setting for \"BB Mark position\"");
}

// "NFC MPF" reads a block as bad only where spare bytes 0 and 53 both carry a mark: the
// factory's mark alone leaves the block good for its controller.
TEST(PartitionFamilyTest, NfcBlockIsBadOnlyWithBothMarks) {
    SchemeDevices devices;
    const SchemeGeometry g = Small();
    std::vector<u8> byte0(g.PageBytes(), 0xFF), both(g.PageBytes(), 0xFF);
    byte0[g.MainBytes()] = 0x00;
    both[g.MainBytes()] = 0x00;
    both[g.MainBytes() + 53] = 0x00;
    for (u32 page : {0u, 1u}) {
        devices.pages[0][{4, page}] = byte0;
        devices.pages[0][{6, page}] = both;
    }
    const SchemeRunResult r = SchemeHarness::Run(PartSetup(kNfc, {{0, 9, 6}}, g, 10), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.sockets[0].badBlocks, ElementsAre(6u));
    EXPECT_THAT(r.sockets[0].zeroFilled, ElementsAre(6u));
}

TEST(PartitionFamilyTest, GenericPostsItsBuildLine) {
    const SchemeRunResult r = SchemeHarness::Run(PartSetup(kGeneric, {{0, 9, 8}}), SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    const auto built = std::find_if(r.eventLog.begin(), r.eventLog.end(), [](const std::string& line) {
        return line.rfind("Generic Multiple Partition was built on ", 0) == 0;
    });
    EXPECT_NE(built, r.eventLog.end());
}

// "NFC MPF" fills the initial bad blocks with zeros; the others do not.
TEST(PartitionFamilyTest, NfcFillsBadBlocksWithZeros) {
    for (u32 id : {kNfc, kGeneric}) {
        SchemeDevices devices;
        devices.badBlocks[1] = {4, 30};
        const SchemeRunResult r = SchemeHarness::Run(PartSetup(id, {{0, 9, 8}}), devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        if (id == kNfc)
            EXPECT_THAT(r.sockets[1].zeroFilled, ElementsAre(4u, 30u));
        else
            EXPECT_THAT(r.sockets[1].zeroFilled, IsEmpty());
    }
}

// Each class's line, then its bases' down to the framework, once each.
TEST(PartitionFamilyTest, DestructorLinesInOrder) {
    struct Case {
        u32 id;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {kQualcomm, {"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kQmp, {"BBMgr_QualcommMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kGeneric,
         {"BBMgr_GenericMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kXLoader,
         {"BBMgr_GenericMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kNfc, {"BBMgr_GenericMPF: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kQmp21,
         {"BBMgr_QualcommMPF_21: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    };
    for (const Case& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(PartSetup(c.id, {{0, 9, 8}}), SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        std::vector<std::string> dtors;
        for (const std::string& line : r.debugLines)
            if (line.find(": dtor") != std::string::npos)
                dtors.push_back(line);
        EXPECT_EQ(dtors, c.lines) << "scheme " << c.id;
    }
}

// A second initialisation (a new job on the same scheme) reads the table again and keeps
// its buffers: nothing is lost when the scheme is deleted.
TEST(PartitionFamilyTest, SecondInitialiseLeaksNothing) {
    for (u32 id : {kQmp, kGeneric, kNfc, kQmp21}) {
        SchemeSetup setup = PartSetup(id, {{0, 9, 8}});
        SchemeHarness h(setup);
        ASSERT_TRUE(h.Initialize());
        h.Scheme()->Initialize();
        h.Scheme()->Initialize();
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty()) << "scheme " << id;
    }
}

// Every host memory request of initialisation refused in turn (the four maps, the
// descriptor): 553 "Malloc is not successful." and nothing kept.
TEST(PartitionFamilyTest, EveryRefusedAllocationIsReported) {
    for (u32 id : {kQmp, kGeneric, kNfc, kQmp21}) {
        std::uint64_t calls = 0;
        {
            SchemeHarness h(PartSetup(id, {{0, 9, 8}}));
            ASSERT_TRUE(h.Initialize());
            calls = h.host().Memory().MallocCalls();
            h.Finish();
        }
        // The engine's two byte maps come first and its mark page after the scheme's five.
        ASSERT_EQ(calls, 8u) << "scheme " << id;
        for (std::uint64_t n = 3; n <= 7; ++n) {
            SchemeSetup setup = PartSetup(id, {{0, 9, 8}});
            setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
            SchemeHarness h(setup);
            EXPECT_FALSE(h.Initialize());
            const SchemeRunResult& r = h.Finish();
            ASSERT_TRUE(r.error) << "scheme " << id << " call " << n;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.") << "scheme " << id << " call " << n;
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
    }
}

} // namespace
