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
