// The blocks a scheme wants written before the image: where their data come from, how
// they leave the host's program map and come back to it at the next power-up, and the
// reports on the way.
#include "support/EngineRig.h"
#include "support/MarkTestScheme.h"

#include "platform/ose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using enginetest::EngineRig;
using enginetest::RaisedBy;
using enginetest::SmallDevice;
using Strings = std::vector<std::string>;
using TableBlock = marktest::MarkTestScheme::TableBlock;

constexpr u32 kBlocks = 64;
constexpr u32 kBlockBytes = 64 * 2176;

class PreProgTest : public ::testing::Test {
protected:
    void SetUp() override {
        SmallDevice(rig, kBlocks);
        rig.makeScheme = &marktest::MarkTestScheme::Make;
    }
    void Build(u32 flags) {
        rig.Build();
        rig.Power();
        e = rig.e;
        scheme = static_cast<marktest::MarkTestScheme*>(rig.scheme);
        // As initialisation sizes them.
        if (flags) {
            e->m_pPreProgFlags = static_cast<u8*>(rig.host().Malloc(flags));
            std::fill_n(e->m_pPreProgFlags, flags, 0);
            e->m_PreProgFlagCount = flags;
        }
    }
    // An image of the given number of blocks, each byte its block number.
    void Image(u32 blocks) {
        std::vector<u8> img(blocks * kBlockBytes);
        for (u32 b = 0; b < blocks; ++b)
            std::fill_n(img.begin() + long(b * kBlockBytes), kBlockBytes, u8(b));
        rig.host().SetImage(std::move(img));
    }
    bool Selected(u32 block) { return rig.host().Selection().Committed(SELECT_MAP_PROGRAM, block); }

    EngineRig rig;
    StdNand* e = nullptr;
    marktest::MarkTestScheme* scheme = nullptr;
};

TEST_F(PreProgTest, SchemeWithoutTableBlocksCostsNothing) {
    Build(0);
    const auto mallocs = rig.host().Memory().MallocCalls();
    ose::debug_clear();
    EXPECT_EQ(e->PreProgVeriBlocks(), 0u);
    EXPECT_EQ(rig.host().Memory().MallocCalls(), mallocs);
    EXPECT_TRUE(ose::debug_lines().empty());
    EXPECT_TRUE(rig.Events().empty());
    EXPECT_TRUE(scheme->preProgAsked.empty());
}

struct RefusedCase {
    const char* name;
    u32 flags;  // flag entries initialisation made
    u32 tables; // table blocks the scheme asks for now: blocks 0, 1, ...
    u32 imageBlocks;
    std::string size; // the host's image size text, when it is not the image's
    bool noMemory;
    u32 code;
    std::string message;
    Strings events;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class PreProgRefusedTest : public PreProgTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PreProgRefusedTest, IsReportedAndLeavesNothingBehind) {
    const RefusedCase& c = GetParam();
    Build(c.flags);
    Image(c.imageBlocks);
    if (!c.size.empty())
        rig.host().SetInfoString(18, c.size);
    // Every table block but the last is one the user deselected: neither read nor
    // programmed, so the walk reaches the last one.
    for (u32 i = 0; i < c.tables; ++i) {
        scheme->tables.push_back(TableBlock{i, {i, i, i, i}});
        if (i + 1 < c.tables)
            rig.host().Selection().Preset(SELECT_MAP_PROGRAM, i, false);
    }
    if (c.noMemory)
        rig.host().Memory().FailMallocCall(rig.host().Memory().MallocCalls() + 1);
    const auto r = RaisedBy([&] { e->PreProgVeriBlocks(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->message, c.message);
    EXPECT_EQ(rig.Events(), c.events);
    // The last block is still selected; nothing reached a device.
    EXPECT_TRUE(Selected(c.tables - 1));
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).Counters().pagesProgrammed, 0u) << s;
    // The block buffer came back (the rig checks every allocation at its end).
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreProgRefusedTest,
    ::testing::Values(
        RefusedCase{"NoMemory", 6, 1, 4, "", true, 553, "No Enough Memory!", {}},
        // The host claims more image than it hands out.
        RefusedCase{"ImageShorterThanItsSize",
                    6,
                    3,
                    2,
                    "100000000",
                    false,
                    552,
                    "ImageBufGet Failed",
                    {"PreProgVeriBlocks() LogicBlock 0, ImageSize 0x5F5E100",
                     "PreProgVeriBlocks() LogicBlock 1, ImageSize 0x5F5E100",
                     "PreProgVeriBlocks() LogicBlock 2, ImageSize 0x5F5E100"}},
        // The scheme asks for more blocks than it did at initialisation.
        RefusedCase{"MoreBlocksThanFlags",
                    2,
                    3,
                    4,
                    "",
                    false,
                    552,
                    "More blocks to pre-program than at initialisation",
                    {"PreProgVeriBlocks() LogicBlock 0, ImageSize 0x88000",
                     "PreProgVeriBlocks() LogicBlock 1, ImageSize 0x88000"}},
        RefusedCase{
            "NoFlags", 0, 1, 4, "", false, 552, "More blocks to pre-program than at initialisation", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreProgTest, StopRequestReturnsBeforeAnyProgram) {
    Build(6);
    Image(2);
    scheme->tables = {TableBlock{50, {50, 51, 52, 53}, true}};
    rig.host().StopAtCall(rig.host().SysEvtChkCalls() + 1);
    EXPECT_EQ(e->PreProgVeriBlocks(), 1u);
    EXPECT_EQ(rig.Events(), Strings{"PreProgVeriBlocks() LogicBlock 50, ImageSize 0x44000"});
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).Counters().pagesProgrammed, 0u) << s;
    // Beyond the image: no selection asked or changed, no flag.
    EXPECT_EQ(rig.host().Selection().Commits(), 0u);
    EXPECT_EQ(e->m_pPreProgFlags[0], 0);
}

// ---- Written and verified ----

constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2176;
constexpr u32 kMainBytes = 2048;

// A page of an image whose every page differs; spare byte 0 (the mark position) erased.
std::vector<u8> ImagePage(u32 block, u32 page) {
    std::vector<u8> out(kPageBytes);
    for (u32 j = 0; j < kPageBytes; ++j)
        out[j] = j == kMainBytes ? 0xFF : u8(block * 29 + page * 3 + j + (j >> 8));
    return out;
}

std::vector<u8> TablePage(u32 logical, u32 page) {
    std::vector<u8> out(kPageBytes, 0xFF);
    for (u32 j = 0; j < kMainBytes; ++j)
        out[j] = marktest::MarkTestScheme::TableByte(logical, page, j);
    return out;
}

class PreProgWriteTest : public PreProgTest {
protected:
    // The first program calls it with the devices selected, as its reset left them.
    void Build(u32 flags) {
        PreProgTest::Build(flags);
        e->ChipEnable(PIN_LEVEL_LOW);
    }
    void PageImage(u32 blocks) {
        std::vector<u8> img;
        for (u32 b = 0; b < blocks; ++b)
            for (u32 p = 0; p < kPages; ++p) {
                const auto page = ImagePage(b, p);
                img.insert(img.end(), page.begin(), page.end());
            }
        rig.host().SetImage(std::move(img));
    }
    // Every page of a physical block on one socket holds want(page), written once.
    template <class F> void ExpectBlock(unsigned s, u32 phys, F want) {
        for (u32 p = 0; p < kPages; ++p) {
            ASSERT_EQ(rig.device(s).ReadPageBytes(phys, p), want(p)) << "socket " << s << " page " << p;
            ASSERT_EQ(rig.device(s).ProgramCount(phys, p), 1u) << "socket " << s << " page " << p;
        }
    }
};

TEST_F(PreProgWriteTest, EachBlockLandsAtItsOwnPlaceOnEachSocketFromItsSource) {
    Build(9);
    PageImage(4);
    // Blocks 1 and 3 lie inside the image: the host's two-entry sector table covers
    // neither (it names blocks 0 and 2047), so their place in the image comes from the
    // geometry. Blocks 5 and 6 lie beyond it: erased bytes, or the scheme's own pages.
    // The last entry names block 1 again: deselected by then, it is left alone.
    scheme->tables = {TableBlock{1, {10, 11, 12, 13}}, TableBlock{3, {14, 15, 16, 17}},
                      TableBlock{5, {20, 21, 22, 23}}, TableBlock{6, {30, 31, 32, 33}, true},
                      TableBlock{1, {40, 41, 42, 43}}};
    EXPECT_EQ(e->PreProgVeriBlocks(), 0u);

    for (unsigned s = 0; s < 4; ++s) {
        ExpectBlock(s, 10 + s, [](u32 p) { return ImagePage(1, p); });
        ExpectBlock(s, 14 + s, [](u32 p) { return ImagePage(3, p); });
        ExpectBlock(s, 20 + s, [](u32) { return std::vector<u8>(kPageBytes, 0xFF); });
        ExpectBlock(s, 30 + s, [](u32 p) { return TablePage(6, p); });
        // Nothing else: no other socket's block, nothing for the repeated entry.
        EXPECT_EQ(rig.device(s).Counters().pagesProgrammed, 4 * kPages) << s;
        EXPECT_FALSE(rig.device(s).PageHeld(40 + s, 0)) << s;
    }
    EXPECT_EQ(rig.Failures(), Strings{});
    // Only the blocks read from the image left the program map, each at once.
    EXPECT_FALSE(Selected(1));
    EXPECT_FALSE(Selected(3));
    EXPECT_TRUE(Selected(5));
    EXPECT_TRUE(Selected(6));
    EXPECT_EQ(rig.host().Selection().Commits(), 2u);
    EXPECT_EQ(std::vector<u8>(e->m_pPreProgFlags, e->m_pPreProgFlags + 5), (std::vector<u8>{1, 1, 0, 0, 0}));
    EXPECT_EQ(rig.Events(), (Strings{"PreProgVeriBlocks() LogicBlock 1, ImageSize 0x88000",
                                     "PreProgVeriBlocks() LogicBlock 3, ImageSize 0x88000",
                                     "PreProgVeriBlocks() LogicBlock 5, ImageSize 0x88000",
                                     "PreProgVeriBlocks() LogicBlock 6, ImageSize 0x88000",
                                     "PreProgVeriBlocks() LogicBlock 1, ImageSize 0x88000"}));
    // Every window the scheme was handed ends at the block buffer's last byte.
    ASSERT_FALSE(scheme->probeEnds.empty());
    for (auto end : scheme->probeEnds)
        ASSERT_EQ(end, std::ptrdiff_t(kBlockBytes) - 1);
    for (unsigned s = 0; s < 4; ++s) {
        const sim::NandCounters& n = rig.device(s).Counters();
        EXPECT_EQ(n.sequenceErrors, 0u) << s;
        EXPECT_EQ(n.commandsWhileBusy, 0u) << s;
        EXPECT_EQ(n.dataWhileBusy, 0u) << s;
    }
}

TEST_F(PreProgWriteTest, BlockTheUserDeselectedIsNeitherReadNorProgrammed) {
    Build(6);
    PageImage(2);
    // The host claims 8 blocks of image but holds 2: reading block 4 would fail.
    rig.host().SetInfoString(18, std::to_string(8 * kBlockBytes));
    scheme->tables = {TableBlock{4, {4, 5, 6, 7}}, TableBlock{1, {9, 9, 9, 9}}};
    rig.host().Selection().Preset(SELECT_MAP_PROGRAM, 4, false);
    EXPECT_EQ(e->PreProgVeriBlocks(), 0u);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_FALSE(rig.device(s).PageHeld(4 + s, 0)) << s;
        ExpectBlock(s, 9, [](u32 p) { return ImagePage(1, p); });
    }
    EXPECT_FALSE(Selected(4));
    EXPECT_EQ(e->m_pPreProgFlags[0], 0);
    EXPECT_EQ(e->m_pPreProgFlags[1], 1);
}

// A table block that fails on one socket ends the walk: the next one is not written.
struct WriteFailCase {
    const char* name;
    bool programFault; // else a bit that reads back wrong
    u32 result;
    Strings failures;
};

void PrintTo(const WriteFailCase& c, std::ostream* os) {
    *os << c.name;
}

class PreProgFailTest : public PreProgWriteTest, public ::testing::WithParamInterface<WriteFailCase> {};

TEST_P(PreProgFailTest, EndsTheWalkWithTheStepsResult) {
    const WriteFailCase& c = GetParam();
    Build(6);
    PageImage(4);
    scheme->tables = {TableBlock{2, {10, 11, 12, 13}}, TableBlock{3, {20, 21, 22, 23}}};
    // Socket index 2 holds block 2 at block 12.
    if (c.programFault)
        rig.device(2).Faults().programFailures.push_back({12, 5, 0});
    else
        rig.device(2).Faults().bitFlips.push_back({12, 9, 100, 3});
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    EXPECT_EQ(e->PreProgVeriBlocks(), c.result);
    EXPECT_EQ(rig.Failures(), c.failures);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_FALSE(rig.device(s).PageHeld(20 + s, 0)) << s;
    // The failed block stays out of the program map until the next power-up.
    EXPECT_FALSE(Selected(2));
    EXPECT_EQ(e->m_pPreProgFlags[0], 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreProgFailTest,
                         ::testing::Values(
                             // Reported as the next page starts, at the logical block.
                             WriteFailCase{"Program", true, 6, {"3:0x4:0x2006:0xC0"}},
                             // With the compare value the page's last byte left in the register.
                             WriteFailCase{"Verify", false, 11, {"5:0x4:0x2009:0xDC"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Back at the next power-up ----

TEST_F(PreProgTest, PowerUpGivesBackWhatTheEngineTookOut) {
    Build(6);
    scheme->tables = {TableBlock{2, {}}, TableBlock{3, {}}, TableBlock{70, {}}};
    // Block 2 was deselected by the engine, block 3 by the user, block 70 lies beyond
    // the area.
    rig.host().Selection().Preset(SELECT_MAP_PROGRAM, 2, false);
    rig.host().Selection().Preset(SELECT_MAP_PROGRAM, 3, false);
    e->m_pPreProgFlags[0] = 1;
    e->m_pPreProgFlags[2] = 1;
    e->PreProgVeriBlocksFlagRestore();
    // Selected again in the committed map: the next image pass sees it.
    EXPECT_TRUE(Selected(2));
    EXPECT_FALSE(Selected(3));
    EXPECT_EQ(rig.host().Selection().Commits(), 1u);
    EXPECT_EQ(std::vector<u8>(e->m_pPreProgFlags, e->m_pPreProgFlags + 3), (std::vector<u8>{0, 0, 1}));
}

TEST_F(PreProgTest, RestoreStaysInsideTheFlags) {
    Build(2);
    scheme->tables = {TableBlock{2, {}}, TableBlock{3, {}}, TableBlock{4, {}}};
    e->m_pPreProgFlags[0] = 1;
    e->m_pPreProgFlags[1] = 1;
    rig.host().Selection().Preset(SELECT_MAP_PROGRAM, 2, false);
    e->PreProgVeriBlocksFlagRestore();
    EXPECT_TRUE(Selected(2));
    // Only the entries that have a flag were asked for.
    EXPECT_EQ(scheme->preProgAsked, (std::vector<u32>{0, 1}));
}

TEST_F(PreProgTest, NothingToRestoreCommitsNothing) {
    Build(6);
    scheme->tables = {TableBlock{2, {}}};
    e->PreProgVeriBlocksFlagRestore();
    EXPECT_EQ(rig.host().Selection().Commits(), 0u);
}

} // namespace
