// The blank-check job step on the simulated programmer: one page's cycles, one report
// per word that is not erased with that word's own address, the blocks it covers, the
// bus widths, the scheme's translation and its page-0 probe, the roads and the ends.
#include "support/EngineRig.h"
#include "support/MarkTestScheme.h"

#include "platform/ose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using enginetest::EngineRig;
using enginetest::RaisedBy;
using enginetest::SmallDevice;
using Strings = std::vector<std::string>;
using enginetest::DutStates;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kBlocks = 64;

class BlankCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        SmallDevice(rig, kBlocks);
        rig.makeScheme = &marktest::MarkTestScheme::Make;
    }
    void Build() {
        rig.Build();
        rig.Power();
        e = rig.e;
        scheme = static_cast<marktest::MarkTestScheme*>(rig.scheme);
        scheme->progBlocks = 32;
    }
    // Only these blocks are selected in the host's program map.
    void Select(std::initializer_list<u32> blocks) {
        rig.host().Selection().PresetAll(SELECT_MAP_PROGRAM, false);
        for (u32 b : blocks)
            rig.host().Selection().Preset(SELECT_MAP_PROGRAM, b, true);
    }
    void Dirty(unsigned s, u32 block, u32 page, u32 column, u16 value) {
        rig.device(s).SetWord(block, page, column, value);
    }

    EngineRig rig;
    StdNand* e = nullptr;
    marktest::MarkTestScheme* scheme = nullptr;
};

TEST_F(BlankCheckTest, ExactCyclesOfOnePage) {
    Build();
    Select({2});
    auto& tap = rig.Tap(0);
    ASSERT_EQ(e->BlankCheck_Std(), 0u);

    // Ready wait, read of row 128 (block 2, page 0) with both column bytes, 0x30, the
    // wait for the page, back to data output, then every word of main and spare.
    Strings want = {"C70", "R", "C00", "A00", "A00", "A80", "A00", "A00", "C30", "C70"};
    for (u32 k = 0; k <= rig.settings.sockets[0].dies[0].device.busyPolls.read; ++k)
        want.push_back("R");
    want.push_back("C00");
    want.insert(want.end(), 2176, "R");
    want.push_back("C70"); // the next page begins
    ASSERT_GE(tap.cycles.size(), want.size());
    EXPECT_EQ(Strings(tap.cycles.begin(), tap.cycles.begin() + long(want.size())), want);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(rig.device(s).Counters().pagesRead, 64u) << s;
        EXPECT_EQ(rig.device(s).Counters().sequenceErrors, 0u) << s;
    }
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

struct DirtyCase {
    const char* name;
    Policy policy;
    Strings failures;
    u32 result;
    u32 pagesReadOnSocket0; // how far the check went
};

void PrintTo(const DirtyCase& c, std::ostream* os) {
    *os << c.name;
}

class DirtyPageTest : public BlankCheckTest, public ::testing::WithParamInterface<DirtyCase> {};

TEST_P(DirtyPageTest, ReportsEveryWordThatIsNotErased) {
    const DirtyCase& c = GetParam();
    Build();
    Select({3, 4, 40});
    Dirty(2, 3, 5, 10, 0x7F);
    Dirty(2, 3, 5, 2100, 0x00); // in the spare area
    Dirty(1, 40, 0, 0, 0x00);   // above the scheme's program area: never looked at
    rig.host().SetMisComparePolicy(c.policy);
    EXPECT_EQ(e->BlankCheck_Std(), c.result);
    // Operation 1, the socket's bit, the page's address word plus the word's index.
    EXPECT_EQ(rig.Failures(), c.failures);
    EXPECT_EQ(rig.device(0).Counters().pagesRead, c.pagesReadOnSocket0);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, DirtyPageTest,
    ::testing::Values(
        DirtyCase{"GoOn", Policy::Continue, {"1:0x4:0x300F:0xFFFF", "1:0x4:0x3839:0xFFFF"}, 0, 128},
        DirtyCase{"TakeTheSocketOut", Policy::ContinueAndTakeOut, {"1:0x4:0x300F:0xFFFF"}, 0, 128},
        DirtyCase{"FailStep", Policy::FailStep, {"1:0x4:0x300F:0xFFFF"}, 3, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlankCheckTest, SixteenBitDeviceComparesBothBytes) {
    rig.parms.data_width = 16;
    rig.params.main_bytes = 1024;
    rig.params.spare_bytes = 64;
    for (auto& s : rig.settings.sockets)
        for (auto& d : s.dies)
            d.device.geometry = sim::NandGeometry::X16(d.device.geometry);
    Build();
    Select({1});
    Dirty(3, 1, 0, 7, 0xFEFF);
    Dirty(3, 1, 0, 9, 0x7FFF);
    Dirty(3, 1, 2, 1087, 0xFFFE); // last spare word
    rig.host().SetMisComparePolicy(Policy::Continue);
    EXPECT_EQ(e->BlankCheck_Std(), 0u);
    EXPECT_EQ(rig.Failures(), (Strings{"1:0x8:0x1007:0xFFFF", "1:0x8:0x1009:0xFFFF", "1:0x8:0x1441:0xFFFF"}));
}

TEST_F(BlankCheckTest, ByteWideDeviceIgnoresTheUpperByte) {
    Build();
    Select({1});
    Dirty(0, 1, 0, 0, 0xFE);
    rig.host().SetMisComparePolicy(Policy::Continue);
    EXPECT_EQ(e->BlankCheck_Std(), 0u);
    // The erased words of a byte-wide device read 0xFF with nothing above it, and pass.
    EXPECT_EQ(rig.Failures(), Strings{"1:0x1:0x1000:0xFFFF"});
}

TEST_F(BlankCheckTest, SmallPageDeviceReadsWithoutAConfirm) {
    rig.parms.dev_flags = 0;
    rig.params.main_bytes = 512;
    rig.params.spare_bytes = 16;
    rig.params.pages_per_block = 32;
    rig.params.ale_style = 0; // one column byte, two row bytes
    for (auto& s : rig.settings.sockets)
        for (auto& d : s.dies)
            d.device.geometry = sim::NandGeometry::SmallPage512(kBlocks);
    Build();
    Select({2});
    Dirty(1, 2, 31, 527, 0x00); // the last word of the block
    auto& tap = rig.Tap(1);
    rig.host().SetMisComparePolicy(Policy::Continue);
    EXPECT_EQ(e->BlankCheck_Std(), 0u);
    EXPECT_EQ(rig.Failures(), Strings{"1:0x2:0x222E:0xFFFF"});
    // The read starts on the last address cycle; after the ready wait the same command
    // returns the device to data output.
    const Strings w = tap.Written();
    EXPECT_EQ(Strings(w.begin(), w.begin() + 7), (Strings{"C70", "C00", "A00", "A40", "A00", "C70", "C00"}));
    EXPECT_EQ(std::count(w.begin(), w.end(), "C30"), 0);
    // The block's pages, and block 0's page that the final reset leaves set up.
    EXPECT_EQ(rig.device(1).Counters().pagesRead, 33u);
    EXPECT_EQ(rig.device(1).Counters().sequenceErrors, 0u);
}

TEST_F(BlankCheckTest, EachSocketIsCheckedAtItsTranslatedBlock) {
    Build();
    scheme->shift[2] = 3;
    Select({5});
    Dirty(2, 8, 0, 1, 0x00);
    Dirty(0, 8, 0, 1, 0x00); // socket 0's block 8 is not checked
    rig.host().SetMisComparePolicy(Policy::Continue);
    EXPECT_EQ(e->BlankCheck_Std(), 0u);
    EXPECT_EQ(rig.Failures(), Strings{"1:0x4:0x5001:0xFFFF"});
}

TEST_F(BlankCheckTest, DeselectedBlocksEndWithTheResets) {
    Build();
    Select({});
    Dirty(0, 0, 0, 0, 0x00);
    EXPECT_EQ(e->BlankCheck(), 0u);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(rig.device(s).Counters().pagesRead, 0u) << s;
        EXPECT_EQ(rig.device(s).Counters().resets, 2u) << s; // this pass's and the step's
    }
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

TEST_F(BlankCheckTest, BlockOffsetShiftsTheSelectionLookup) {
    rig.params.block_offset = 10;
    Build();
    Select({12});
    Dirty(1, 2, 0, 0, 0x00);
    Dirty(1, 12, 0, 0, 0x00);
    rig.host().SetMisComparePolicy(Policy::Continue);
    EXPECT_EQ(e->BlankCheck_Std(), 0u);
    EXPECT_EQ(rig.Failures(), Strings{"1:0x2:0x2000:0xFFFF"});
}

TEST_F(BlankCheckTest, ReadThatNeverGetsReadyIsAReadFailure) {
    Build();
    Select({2, 3});
    rig.Tap(1).stuckRow = 2 * 64 + 1;
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(e->BlankCheck_Std(), 3u);
    EXPECT_EQ(rig.Failures(), Strings{"6:0x2:0x2001:0x0"});
    EXPECT_EQ(rig.device(0).Counters().pagesRead, 2u);
}

TEST_F(BlankCheckTest, StopRequestEndsTheCheck) {
    Build();
    Select({1, 2, 3});
    rig.host().StopAtCall(rig.host().SysEvtChkCalls() + 2);
    EXPECT_EQ(e->BlankCheck_Std(), 1u);
    EXPECT_EQ(rig.device(0).Counters().pagesRead, 64u);
}

// ---- The scheme's page-0 probe ----

TEST_F(BlankCheckTest, ProbeChecksOnlyTheSocketsThatGetPageZero) {
    Build();
    scheme->disturbBlankCheck = 1;
    scheme->pageZeroSockets = {{4, 0x0}, {5, 0x5}};
    Select({4, 5, 6});
    for (unsigned s = 0; s < 4; ++s)
        Dirty(s, 4, 0, 0, 0x00); // no socket gets block 4: not checked at all
    Dirty(1, 5, 0, 0, 0x00);
    Dirty(2, 5, 0, 0, 0x00);
    rig.host().SetMisComparePolicy(Policy::Continue);
    ose::debug_clear();
    EXPECT_EQ(e->BlankCheck_Std(), 0u);
    EXPECT_EQ(rig.Failures(), Strings{"1:0x4:0x5000:0xFFFF"});
    // Sockets 1 and 3 out for block 5, and back.
    EXPECT_EQ(DutStates(rig.host()), (Strings{"out:3", "out:1", "in:3", "in:1"}));
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    EXPECT_EQ(rig.device(0).Counters().pagesRead, 128u);
    EXPECT_EQ(rig.device(1).Counters().pagesRead, 64u);
    // The scheme was handed a window of two erased pages that ends where they end.
    EXPECT_EQ(scheme->probeEnds, std::vector<std::ptrdiff_t>(3, 2 * 2176 - 1));
}

TEST_F(BlankCheckTest, ProbeWithoutMemoryIsReported) {
    Build();
    scheme->disturbBlankCheck = 1;
    rig.host().Memory().FailMallocCall(rig.host().Memory().MallocCalls() + 1);
    const auto r = RaisedBy([&] { e->BlankCheck_Std(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->message, "No Enough Memory!");
}

// ---- The job step ----

struct RoadCase {
    const char* name;
    u16 fpgaVersion;
    u8 fpgaRevision;
    u32 algFlags;
    bool standard;
};

void PrintTo(const RoadCase& c, std::ostream* os) {
    *os << c.name;
}

class BlankCheckRoadTest : public BlankCheckTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(BlankCheckRoadTest, StandardRoadUnlessThePageStateMachineIsThere) {
    const RoadCase& c = GetParam();
    rig.settings.fpga.version = c.fpgaVersion;
    rig.settings.fpga.revision = c.fpgaRevision;
    rig.parms.alg_flags = c.algFlags;
    Build();
    Select({1});
    ose::debug_clear();
    const auto r = RaisedBy([&] { EXPECT_EQ(e->BlankCheck(), 0u); });
    const auto lines = ose::debug_lines();
    if (c.standard) {
        EXPECT_FALSE(r);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::BlankCheck_Std()"), 1);
    } else {
        // The state-machine road is its own.
        EXPECT_FALSE(r);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::BlankCheck_Std()"), 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::BlankCheck_SM()"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, BlankCheckRoadTest,
                         ::testing::Values(RoadCase{"StandardFpga", 0x0010, 0, 0, true},
                                           RoadCase{"StateMachine", 0xF116, 0, 0, false},
                                           RoadCase{"StateMachineForcedAside", 0xF116, 0, ALGF_FORCE_STD_PATH,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
