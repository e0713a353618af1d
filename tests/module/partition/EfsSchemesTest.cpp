// The EFS-style schemes on the scheme bench: the boot/code blocks on the good blocks from
// block 0, the EFS area on the good blocks from the device FS start, the blocks between
// them nowhere (or, for the skip variant, after the boot/code blocks up to the device FS
// start), sockets refused by each scheme's checks, layouts refused before anything is
// placed.
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include "badblock/BadBlockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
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

constexpr u32 kUnmapped = 0xFFFFFFFF;
constexpr u32 kEfs = 9, kSkipEfs = 43, kEfs6280 = 56;

struct Layout {
    u32 boot, imageStart, deviceStart;
};

// 64 blocks of 4 pages, up to 12 bad blocks a socket, an image area of 40 blocks: the schemes place
// logical blocks 0-39 (the device less the reserve is 52 blocks).
SchemeGeometry Small() {
    SchemeGeometry g;
    g.blocks = 64;
    g.pagesPerBlock = 4;
    g.maxBad = 12;
    return g;
}

SchemeSetup EfsSetup(u32 id, Layout l, u32 imageBlocks = 40) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = Small();
    s.geometry.areaBlocks = imageBlocks;
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    s.values["EFS: Device Start block"] = l.deviceStart;
    s.values["EFS: Image Start block"] = l.imageStart;
    s.values["EFS: Boot/Code Partition Size"] = l.boot;
    return s;
}

// first, first + 1, .., last
std::vector<u32> Span(u32 first, u32 last) {
    std::vector<u32> v(last - first + 1);
    std::iota(v.begin(), v.end(), first);
    return v;
}

std::vector<u32> Cat(std::initializer_list<std::vector<u32>> parts) {
    std::vector<u32> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<u32> Unmapped(u32 n) {
    return std::vector<u32>(n, kUnmapped);
}

using bbtest::Ranges;

using bbtest::ProgrammedBlocks;

// ---- Checks ----

struct CheckCase {
    const char* name;
    u32 id;
    Layout layout;
    std::vector<u32> bad;            // on socket index 2, host socket 2
    std::optional<std::string> line; // the line that fails it; none: it passes
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class EfsCheckTest : public ::testing::TestWithParam<CheckCase> {};

// The first check that fires posts its line and fails the socket (READ, address 0, value
// 1); the other sockets, without bad blocks, are placed.
TEST_P(EfsCheckTest, SocketFailsOnlyOnItsSchemesCheck) {
    const CheckCase& c = GetParam();
    SchemeDevices devices;
    devices.badBlocks[2] = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(EfsSetup(c.id, c.layout), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.badBlocksReadNotify, 0);
    if (!c.line) {
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_TRUE(r.sockets[2].active);
        EXPECT_THAT(r.sockets[2].writesToBadBlocks, IsEmpty());
        return;
    }
    EXPECT_THAT(r.eventLog, Contains(*c.line));
    ASSERT_EQ(r.misCompares.size(), 1u);
    EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x04);
    EXPECT_EQ(r.misCompares[0].address, 0u);
    EXPECT_EQ(r.misCompares[0].value, 1u);
    EXPECT_FALSE(r.sockets[2].active);
    EXPECT_THAT(r.sockets[2].pages, IsEmpty());
    EXPECT_TRUE(r.sockets[1].active);
    EXPECT_FALSE(r.sockets[1].pages.empty());
}

const char kPadding10[] =
    "There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT2 \n";

INSTANTIATE_TEST_SUITE_P(
    Cases, EfsCheckTest,
    ::testing::Values(
        CheckCase{"EfsPasses", kEfs, {10, 16, 20}, {3, 25}, std::nullopt},
        CheckCase{"EfsStartBad", kEfs, {10, 16, 20}, {20}, "Device FS Start block is bad on DUT 2."},
        // The start block's check comes before the padding's.
        CheckCase{"EfsStartBadBeforePadding",
                  kEfs,
                  {10, 16, 20},
                  Cat({Span(1, 10), {20}}),
                  "Device FS Start block is bad on DUT 2."},
        CheckCase{"EfsPaddingExactlyFull", kEfs, {10, 16, 20}, Cat({Span(1, 9), {19}}), std::nullopt},
        CheckCase{"EfsPaddingOverflows", kEfs, {10, 16, 20}, Cat({Span(1, 9), {18, 19}}), kPadding10},
        // Bad blocks above the device FS start are the reserve's, not the padding's.
        CheckCase{"EfsBadAboveStartNotPadding", kEfs, {10, 16, 20}, Span(21, 31), std::nullopt},
        CheckCase{"SkipStartBadAccepted", kSkipEfs, {10, 16, 20}, {20}, std::nullopt},
        // The start block itself counts toward the padding.
        CheckCase{"SkipPaddingCountsTheStart", kSkipEfs, {10, 16, 20}, Cat({Span(1, 10), {20}}), kPadding10},
        CheckCase{"SkipPaddingExactlyFull", kSkipEfs, {10, 16, 20}, Cat({Span(1, 9), {20}}), std::nullopt},
        CheckCase{"M6280StartBadAccepted", kEfs6280, {10, 16, 20}, {20}, std::nullopt},
        // Every listed bad block counts, wherever it lies.
        CheckCase{"M6280AllBadBlocksInThePadding",
                  kEfs6280,
                  {10, 16, 20},
                  Span(21, 31),
                  "Reserved block array too small, need:11 blocks on DUT2 \n"},
        CheckCase{"M6280ExactlyThePadding", kEfs6280, {10, 16, 20}, Span(21, 30), std::nullopt},
        // A boot/code partition up to three blocks below the start: four bad blocks, two of
        // them in the EFS area, are too many for 56 and fine for 9.
        CheckCase{"M6280FourBadPaddingThree",
                  kEfs6280,
                  {17, 20, 20},
                  {2, 5, 25, 30},
                  "Reserved block array too small, need:4 blocks on DUT2 \n"},
        CheckCase{"EfsFourBadPaddingThree", kEfs, {17, 20, 20}, {2, 5, 25, 30}, std::nullopt}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Two sockets failed, each with its own host socket number, in socket order; the host
// answering 0 still lets the checks go on, and ends the hand-over with 1.
TEST(EfsCheckOrderTest, EverySocketCheckedThenTheHostsAnswerCounts) {
    SchemeDevices devices;
    devices.badBlocks[0] = {20};
    devices.badBlocks[3] = Cat({Span(1, 9), {18, 19}});
    const SchemeRunResult r = SchemeHarness::Run(EfsSetup(kEfs, {10, 16, 20}), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    ASSERT_EQ(r.misCompares.size(), 2u);
    EXPECT_EQ(r.misCompares[0].socketMask, 0x01);
    EXPECT_EQ(r.misCompares[1].socketMask, 0x08);
    EXPECT_THAT(r.eventLog, Contains("Device FS Start block is bad on DUT 4."));
    EXPECT_THAT(r.eventLog,
                Contains("There are too many bad blocks before the FS start on the device need:10 "
                         "blocks of padding on DUT1 \n"));

    SchemeSetup stop = EfsSetup(kEfs, {10, 16, 20});
    stop.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep); };
    SchemeHarness h(stop);
    ASSERT_TRUE(h.Initialize());
    h.PowerUp(devices);
    const SchemeRunResult& s = h.Finish();
    EXPECT_EQ(s.badBlocksReadNotify, 1);
    EXPECT_EQ(s.misCompares.size(), 2u);
}

// ---- Placement ----

struct MapCase {
    const char* name;
    u32 id;
    Layout layout;
    std::vector<u32> bad;      // on socket index 1
    std::vector<u32> map;      // logical blocks 0-39 on that socket
    std::string eraseSelected; // the committed erase selection
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.name;
}

class EfsMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(EfsMapTest, ThreePhases) {
    const MapCase& c = GetParam();
    SchemeDevices devices;
    devices.badBlocks[1] = c.bad;
    const SchemeRunResult r = SchemeHarness::Run(EfsSetup(c.id, c.layout), devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.misCompares, IsEmpty());
    EXPECT_EQ(r.progBlocks, 40u);
    EXPECT_EQ(r.sockets[1].placement, c.map);
    EXPECT_THAT(r.sockets[1].writesToBadBlocks, IsEmpty());
    EXPECT_EQ(Ranges(r.eraseSelection), c.eraseSelected);
    // What is programmed: the placement of the selected blocks, the gap left out.
    std::vector<u32> programmed;
    for (u32 L = 0; L < 40; ++L)
        if ((L < c.layout.boot || L >= c.layout.imageStart) && c.map[L] != kUnmapped)
            programmed.push_back(c.map[L]);
    EXPECT_EQ(ProgrammedBlocks(r, 1), programmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EfsMapTest,
    ::testing::Values(
        // Device and image FS start alike: the EFS area lies where the image has it.
        MapCase{"EfsNoShift",
                kEfs,
                {10, 16, 16},
                {5, 20},
                Cat({Span(0, 4), Span(6, 10), Unmapped(6), Span(16, 19), Span(21, 40)}),
                "0-63"},
        // The EFS area four blocks up; the padding's bad block 12 is passed over.
        MapCase{"EfsShifted",
                kEfs,
                {10, 16, 20},
                {3, 12, 22},
                Cat({Span(0, 2), Span(4, 10), Unmapped(6), Span(20, 21), Span(23, 44)}),
                "0-63"},
        MapCase{"M6280StartBad",
                kEfs6280,
                {10, 16, 20},
                {20},
                Cat({Span(0, 9), Unmapped(6), Span(21, 44)}),
                "0-63"},
        // No gap: the EFS placement starts after the boot/code blocks.
        MapCase{"EfsBootPastImageStart", kEfs, {16, 12, 20}, {}, Cat({Span(0, 15), Span(20, 43)}), "0-63"},
        // The gap carried on after the boot/code blocks, all of it below the start.
        MapCase{"SkipGapFits",
                kSkipEfs,
                {10, 16, 20},
                {3, 12},
                Cat({Span(0, 2), Span(4, 11), Span(13, 17), Span(20, 43)}),
                "0-63"},
        // The gap reaches the start: its last two blocks have no place and leave the erase
        // selection.
        MapCase{"SkipGapOverflows",
                kSkipEfs,
                {10, 16, 16},
                {3, 12},
                Cat({Span(0, 2), Span(4, 11), Span(13, 15), Unmapped(2), Span(16, 39)}),
                "0-13, 16-63"},
        // The start block bad and reached by the gap: the gap stops before it and the EFS
        // area skips it, never placing a block on it.
        MapCase{"SkipGapReachesBadStart",
                kSkipEfs,
                {10, 16, 16},
                {3, 16},
                Cat({Span(0, 2), Span(4, 15), Unmapped(1), Span(17, 40)}),
                "0-14, 16-63"}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// Logical block L is image block L: the EFS area's pages are the image's at the shifted
// block.
TEST(EfsPlacementTest, PagesAreTheImageBlocksOfTheirLogicalNumber) {
    SchemeSetup setup = EfsSetup(kEfs, {10, 16, 20});
    SchemeDevices devices;
    devices.badBlocks[0] = {21};
    const SchemeRunResult r = SchemeHarness::Run(setup, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    const SchemeGeometry& g = setup.geometry;
    for (u32 blk : {0u, 9u, 16u, 17u, 39u}) {
        const bbtest::SchemePage* p = r.sockets[0].Page(blk, 2);
        ASSERT_NE(p, nullptr) << blk;
        EXPECT_EQ(p->physBlk, blk < 10 ? blk : blk == 16 ? 20u : blk + 5) << blk;
        const std::vector<u8> want = bbtest::ImagePage(setup.image, g, blk, 2);
        EXPECT_EQ(p->main, std::vector<u8>(want.begin(), want.begin() + g.MainBytes()));
    }
    EXPECT_EQ(r.sockets[0].Page(12, 0), nullptr) << "the gap is not programmed";
    // A read of the gap gives erased pages.
    const std::size_t blockBytes = std::size_t(g.BlockBytes());
    const std::vector<u8>& back = r.sockets[0].readBack;
    ASSERT_GE(back.size(), 40 * blockBytes);
    for (std::size_t k = 10 * blockBytes; k < 16 * blockBytes; ++k)
        ASSERT_EQ(back[k], 0xFF) << "byte " << k;
}

// ---- Decisions ----

// The gap leaves the program selection (and, for the skip variant, the gap blocks without a
// place the erase selection) only once committed: the host applies nothing else.
TEST(EfsSelectionTest, GapDeselectionsAreCommitted) {
    for (u32 id : {kEfs, kEfs6280, kSkipEfs}) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeDevices devices;
        devices.badBlocks[1] = {3, 12};
        const SchemeRunResult r = SchemeHarness::Run(EfsSetup(id, {10, 16, 16}), devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_EQ(Ranges(r.programSelection), "0-9, 16-63");
        EXPECT_EQ(Ranges(r.eraseSelection), id == kSkipEfs ? "0-13, 16-63" : "0-63");
        for (unsigned s = 0; s < 4; ++s)
            for (const auto& p : r.sockets[s].pages)
                EXPECT_TRUE(p.logBlk < 10 || p.logBlk >= 16) << "gap block " << p.logBlk << " programmed";
    }
}

// An EFS area that runs past the device: the socket fails with its line, nothing is placed
// at or beyond the last block, and what did not fit stays unplaced, even for a socket the
// host keeps in the run, and even where a gap block before the EFS area has a place.
TEST(EfsDeviceEndTest, AreaPastTheDeviceFailsTheSocket) {
    for (u32 id : {kEfs, kEfs6280, kSkipEfs}) {
        SCOPED_TRACE(testing::Message() << "scheme " << id);
        SchemeSetup setup = EfsSetup(id, {10, 16, 40});
        setup.configureHost = [](sim::Host& h) {
            h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
        };
        SchemeDevices devices;
        devices.badBlocks[1] = {50};
        const SchemeRunResult r = SchemeHarness::Run(setup, devices);
        ASSERT_FALSE(r.error) << r.error->Describe();
        EXPECT_THAT(r.eventLog, Contains("Not enough blocks for the EFS area on DUT3 \n"));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
        EXPECT_EQ(r.misCompares[0].address, 0u);
        EXPECT_EQ(r.misCompares[0].value, 1u);
        EXPECT_EQ(r.sockets[1].placement[38], 63u);
        EXPECT_EQ(r.sockets[1].placement[39], kUnmapped);
        for (u32 phys : r.sockets[1].placement)
            EXPECT_TRUE(phys == kUnmapped || phys < 64u);
        for (const auto& p : r.sockets[1].pages)
            EXPECT_NE(p.logBlk, 39u);
        // The sockets without the bad block fit exactly.
        EXPECT_EQ(r.sockets[0].placement[39], 63u);
        EXPECT_THAT(r.findings, IsEmpty());
    }
}

// No block before the EFS area to borrow from (image FS start 0): what did not fit stays
// unplaced.
TEST(EfsDeviceEndTest, ImageStartZeroNothingToBorrow) {
    SchemeSetup setup = EfsSetup(kSkipEfs, {0, 0, 30});
    setup.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    const SchemeRunResult r = SchemeHarness::Run(setup, SchemeDevices{});
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.misCompares.size(), 4u);
    EXPECT_EQ(r.sockets[0].placement, Cat({Span(30, 63), Unmapped(6)}));
}

struct RefusalCase {
    const char* name;
    Layout layout;
    std::string message;
};

// Layouts that cannot be placed are refused at initialisation, by every scheme.
TEST(EfsLayoutTest, ImpossibleLayoutsAreRefused) {
    const std::vector<RefusalCase> cases = {
        {"StartBelowImageStart", {10, 20, 19}, "Device FS start is less than the Image FS start."},
        {"StartOnTheLastBlockPlusOne", {10, 16, 64}, "Invalid setting for \"EFS: Device Start block\""},
        {"StartFarBeyond", {10, 16, 0xFFFFFFFF}, "Invalid setting for \"EFS: Device Start block\""},
        {"BootAboveStart", {21, 16, 20}, "Invalid setting for \"EFS: Boot/Code Partition Size\""},
    };
    for (u32 id : {kEfs, kEfs6280, kSkipEfs}) {
        for (const RefusalCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "scheme " << id << " " << c.name);
            SchemeHarness h(EfsSetup(id, c.layout));
            EXPECT_FALSE(h.Initialize());
            const SchemeRunResult& r = h.Finish();
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, c.message);
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
    }
    // The edges that fit: the start on the last block, the boot/code partition up to it.
    for (Layout l : {Layout{10, 16, 63}, Layout{20, 16, 20}}) {
        SchemeHarness h(EfsSetup(kEfs, l, 10));
        EXPECT_TRUE(h.Initialize());
        EXPECT_FALSE(h.Finish().error);
    }
}

// The defaults when no parameter is given: boot/code 900, both FS starts 1023, on the whole
// device. Host socket 4 (index 0) has bad blocks 5 and 1030 and is placed by every case;
// host socket 3 (index 1) carries the case's bad blocks.
struct DefaultsCase {
    const char* name;
    u32 id;
    std::optional<u32> boot;         // "EFS: Boot/Code Partition Size" when given
    std::vector<u32> bad;            // on host socket 3
    std::optional<std::string> line; // the line that fails host socket 3; none: it is placed
    std::vector<u32> map;            // host socket 3's logical blocks 0-2007 when placed
    std::string programSelected, eraseSelected;
};

void PrintTo(const DefaultsCase& c, std::ostream* os) {
    *os << c.name;
}

class EfsDefaultsTest : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(EfsDefaultsTest, WholeDevice) {
    const DefaultsCase& c = GetParam();
    SchemeSetup setup;
    setup.uniqueId = c.id;
    setup.image = bbtest::PatternImage(setup.geometry, 1);
    if (c.boot)
        setup.values["EFS: Boot/Code Partition Size"] = *c.boot;
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    SchemeDevices devices;
    devices.badBlocks[0] = {5, 1030};
    devices.badBlocks[1] = c.bad;
    ASSERT_TRUE(h.PowerUp(devices));
    ASSERT_TRUE(h.Translate());
    const SchemeRunResult& r = h.Finish();
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 2008u);
    EXPECT_EQ(Ranges(r.programSelection), c.programSelected);
    EXPECT_EQ(Ranges(r.eraseSelection), c.eraseSelected);
    const u32 boot = c.boot.value_or(900);
    // Host socket 4: the boot/code blocks from block 0, the EFS area from 1023, each over its
    // bad block; for the skip variant the gap after the boot/code blocks, one block short of
    // the start.
    const std::vector<u32> gap =
        c.id == kSkipEfs ? Cat({Span(boot + 1, 1022), Unmapped(1)}) : Unmapped(1023 - boot);
    EXPECT_EQ(r.sockets[0].placement,
              Cat({Span(0, 4), Span(6, boot), gap, Span(1023, 1029), Span(1031, 2008)}));
    if (c.line) {
        EXPECT_THAT(r.eventLog, Contains(*c.line));
        ASSERT_EQ(r.misCompares.size(), 1u);
        EXPECT_EQ(r.misCompares[0].socketMask, 0x02);
        EXPECT_FALSE(r.sockets[1].active);
    } else {
        EXPECT_THAT(r.misCompares, IsEmpty());
        EXPECT_EQ(r.sockets[1].placement, c.map);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EfsDefaultsTest,
    ::testing::Values(DefaultsCase{"EfsStartBad",
                                   kEfs,
                                   std::nullopt,
                                   {1023},
                                   "Device FS Start block is bad on DUT 3.",
                                   {},
                                   "0-899, 1023-2047",
                                   "0-2047"},
                      // The skip variant takes a bad start: the EFS area from 1024, the gap blocks 900-1022
                      // erased and never programmed. Host socket 4's last gap block has no place: it
                      // leaves the erase selection, which is every socket's.
                      DefaultsCase{"SkipStartBad",
                                   kSkipEfs,
                                   std::nullopt,
                                   {1023},
                                   std::nullopt,
                                   Cat({Span(0, 1022), Span(1024, 2008)}),
                                   "0-899, 1023-2047",
                                   "0-1021, 1023-2047"},
                      // A boot/code partition of 1020 leaves three blocks of padding: four bad blocks, two
                      // of them in the EFS area, are too many for 56 and fine for 9.
                      DefaultsCase{"M6280FourBad",
                                   kEfs6280,
                                   1020,
                                   {2, 5, 1030, 1040},
                                   "Reserved block array too small, need:4 blocks on DUT3 \n",
                                   {},
                                   "0-1019, 1023-2047",
                                   "0-2047"},
                      DefaultsCase{"EfsFourBad",
                                   kEfs,
                                   1020,
                                   {2, 5, 1030, 1040},
                                   std::nullopt,
                                   Cat({Span(0, 1), Span(3, 4), Span(6, 1021), Unmapped(3), Span(1023, 1029),
                                        Span(1031, 1039), Span(1041, 2009)}),
                                   "0-1019, 1023-2047",
                                   "0-2047"}),
    [](const ::testing::TestParamInfo<DefaultsCase>& info) { return std::string(info.param.name); });

// The device FS start below the default image FS start is refused by every scheme.
TEST(EfsLayoutTest, DefaultImageStartAboveTheDeviceStartIsRefused) {
    for (u32 id : {kEfs, kEfs6280, kSkipEfs}) {
        SCOPED_TRACE(id);
        SchemeSetup setup;
        setup.uniqueId = id;
        setup.image = bbtest::PatternImage(setup.geometry, 1);
        setup.values["EFS: Device Start block"] = 1000;
        SchemeHarness h(setup);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Device FS start is less than the Image FS start.");
    }
}

// Every host memory request of initialisation refused in turn (the four maps): 553
// "Malloc is not successful." and nothing kept.
TEST(EfsLayoutTest, EveryRefusedMapIsReported) {
    for (u32 id : {kEfs, kEfs6280, kSkipEfs}) {
        std::uint64_t calls = 0;
        {
            SchemeHarness h(EfsSetup(id, {10, 16, 20}));
            ASSERT_TRUE(h.Initialize());
            calls = h.host().Memory().MallocCalls();
            h.Finish();
        }
        // The engine's two byte maps first, its mark page after the scheme's four maps.
        ASSERT_EQ(calls, 7u) << "scheme " << id;
        for (std::uint64_t n = 3; n <= 6; ++n) {
            SchemeSetup setup = EfsSetup(id, {10, 16, 20});
            setup.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
            SchemeHarness h(setup);
            EXPECT_FALSE(h.Initialize());
            const SchemeRunResult& r = h.Finish();
            ASSERT_TRUE(r.error) << "scheme " << id << " call " << n;
            EXPECT_EQ(r.error->code, 553u);
            EXPECT_EQ(r.error->message, "Malloc is not successful.");
            EXPECT_THAT(r.memoryProblems, IsEmpty());
        }
    }
}

// A second power-up on other devices places afresh: nothing of the first placement stays.
TEST(EfsPlacementTest, SecondPowerUpPlacesAfresh) {
    SchemeSetup setup = EfsSetup(kSkipEfs, {10, 16, 40});
    setup.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    SchemeHarness h(setup);
    ASSERT_TRUE(h.Initialize());
    SchemeDevices first;
    ASSERT_TRUE(h.PowerUp(first));
    ASSERT_TRUE(h.PowerDown());
    SchemeDevices second;
    second.badBlocks[0] = {50};
    ASSERT_TRUE(h.PowerUp(second));
    ASSERT_TRUE(h.Translate());
    const SchemeRunResult& r = h.Finish();
    EXPECT_EQ(r.sockets[0].placement[38], 63u);
    EXPECT_EQ(r.sockets[0].placement[39], kUnmapped);
}

// Each class's line, then its bases' down to the framework, once each.
TEST(EfsFamilyTest, DestructorLinesInOrder) {
    struct Case {
        u32 id;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {kEfs, {"BBMgr_QualcommEFS: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kEfs6280,
         {"BBMgr_Qualcomm6280EFS: dtor", "BBMgr_QualcommEFS: dtor", "BBMgr_Qualcomm: dtor",
          "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {kSkipEfs,
         {"BBMgr_QualcommSkipEFS: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    };
    for (const Case& c : cases) {
        const SchemeRunResult r = SchemeHarness::Run(EfsSetup(c.id, {10, 16, 20}), SchemeDevices{});
        ASSERT_FALSE(r.error) << r.error->Describe();
        std::vector<std::string> dtors;
        for (const std::string& line : r.debugLines)
            if (line.find(": dtor") != std::string::npos)
                dtors.push_back(line);
        EXPECT_EQ(dtors, c.lines) << "scheme " << c.id;
    }
}

} // namespace
