// Power-up, identification and the bad-block hand-over, and power-down with its
// re-scan, on the simulated programmer with a scheme of the tests' own that writes
// down what the engine asks of it.
#include "support/EngineRig.h"

#include "platform/mmio.h"
#include "sim/AddressMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using enginetest::BlockMap;
using enginetest::EngineRig;
using enginetest::Faults;
using enginetest::NonZero;
using enginetest::RaisedBy;
using enginetest::SmallDevice;
using Strings = std::vector<std::string>;

// Device size and number of map entries compared. Block numbers used in the cases, up to 21, must
// stay below it.
constexpr u32 kBlocks = 64;

// Turns the recorded supply calls into text, in call order, so one comparison checks supply,
// level, order and wait together: supply 2 at level 800 with a wait becomes "2:800:wait".
Strings Supplies(const sim::Host& h) {
    Strings out;
    for (const auto& c : h.SupplyCalls())
        out.push_back(std::to_string(c.supply) + ":" + std::to_string(c.level) + (c.wait ? ":wait" : ""));
    return out;
}

// Same idea for pin calls, as number and level. Anything other than PIN_LEVEL_LOW prints as high.
Strings Pins(const sim::Host& h) {
    Strings out;
    for (const auto& c : h.PinLevelCalls())
        out.push_back(std::to_string(u32(c.pin)) + (c.level == PIN_LEVEL_LOW ? ":low" : ":high"));
    return out;
}

// Settings, parameters and faults go into the rig before Build(); the engine pointer, host, scheme
// and taps are used only after it.
class PowerTest : public ::testing::Test {
protected:
    void SetUp() override { SmallDevice(rig, kBlocks); }
    // Tests that loop call this once per variant, so the engine pointer is fetched again after
    // each build.
    void Build() {
        rig.Build();
        e = rig.e;
    }
    // An empty result means power-up ran to its end; otherwise it holds the exception the engine
    // raised. ASSERT_FALSE(PowerUp()) therefore asserts success.
    std::optional<sim::ExceptionRecord> PowerUp() {
        return RaisedBy([&] { e->PowerUp(); });
    }
    EngineRig rig;
    StdNand* e = nullptr;
};

// ---- Power up ----

TEST_F(PowerTest, PowerUpScansAndHandsTheBadBlocksOver) {
    // Maps hold one bit per socket index. Block 5 is bad on indexes 0 and 1, giving 0x3; block 9
    // only on index 1, giving 0x2.
    Faults(rig, 0).factoryBadBlocks = {5};
    Faults(rig, 1).factoryBadBlocks = {5, 9};
    Build();
    // Stale values planted on purpose: the checks below show that power-up clears the disabled
    // mask and puts the per-chip allowance back to 0x0FFFFFFF.
    e->m_DisabledDutMask = 0x3;
    e->m_pErrorBitsAllowLeftPerChip[2] = 7;
    ASSERT_FALSE(PowerUp());

    // The order matters: the scheme names its blocks to mark before the reports start, so those
    // blocks can be reported along with the factory ones.
    EXPECT_EQ(rig.scheme->calls, (Strings{"BB_InitialHandleBBMark", "GetBlocksToMarkBad", "NewDevicesNotify",
                                          "ReportBadBlock(0x3,5)", "ReportBadBlock(0x2,9)",
                                          "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify"}));
    EXPECT_EQ(NonZero(e->m_PrimaryBadBlockInfo_p, kBlocks), (BlockMap{{5, 0x3}, {9, 0x2}}));
    EXPECT_EQ(Supplies(rig.host()), (Strings{"1:330", "3:300", "2:800:wait"}));
    // Write protect and pin 179 low before the supplies, write protect high after.
    EXPECT_EQ(Pins(rig.host()), (Strings{"12:low", "179:low", "12:high", "179:low"}));
    EXPECT_EQ(rig.host().DutSignalsCalls(), std::vector<bool>{true});
    EXPECT_EQ(e->m_SBStreamPos, ~u64(0));
    EXPECT_EQ(e->m_FirstStepFlags, 0xFF);
    EXPECT_EQ(e->m_DisabledDutMask, 0u);
    EXPECT_EQ(e->m_pdwErrorBitsAllowLeftInBlock[1], 0xFFFFFFFFu);
    EXPECT_EQ(e->m_pErrorBitsAllowLeftPerChip[2], 0x0FFFFFFF);
    // No blocks to mark were set up here, so no copy of the scan map is kept. Power-down frees
    // such a copy, and a power-up that finds one left over raises an error.
    EXPECT_EQ(e->m_pMarkBadMapCopy, nullptr);
    // Every die reset before and after the ID loop and the scan, and at the end.
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(rig.device(s).Counters().resets, 5u) << s;
        EXPECT_EQ(rig.device(s).Counters().sequenceErrors, 0u) << s;
    }
    EXPECT_TRUE(rig.host().MisCompares().empty());
    const auto lines = ose::debug_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "StdNand::PowerUp()"), 1);
    EXPECT_LT(std::find(lines.begin(), lines.end(), "StdNand::SetUpPrePowerUp"),
              std::find(lines.begin(), lines.end(), "StdNand::SetUpPostPowerUp"));
}

TEST_F(PowerTest, SupplyThreeFirstAndTheSpareEnablePin) {
    // The flag only swaps supplies 3 and 1. Supply 2 still comes last and carries the wait.
    rig.parms.alg_flags |= ALGF_SUPPLY3_FIRST;
    Build();
    rig.host().SetPinConnected(PIN_SE, true);
    ASSERT_FALSE(PowerUp());
    EXPECT_EQ(Supplies(rig.host()), (Strings{"3:300", "1:330", "2:800:wait"}));
    EXPECT_EQ(Pins(rig.host())[0], "169:low");
}

TEST_F(PowerTest, PinOneSeventyNineLeftAloneOnItsTwoAdapters) {
    // An adapter without separate control pins: the host drives them.
    rig.parms.adapter_id = 0x000068A0;
    rig.params.pin_re = PIN_NAME_E(5);
    rig.params.pin_we = PIN_NAME_E(6);
    Build();
    ASSERT_FALSE(PowerUp());
    Strings pins = Pins(rig.host());
    // Drops the calls for pin 8 so that only write protect remains to compare. Searching backwards
    // from position 0 is a prefix test: "8:low" goes, but a pin number merely ending in 8 would
    // stay.
    pins.erase(
        std::remove_if(pins.begin(), pins.end(), [](const std::string& p) { return p.rfind("8:", 0) == 0; }),
        pins.end());
    EXPECT_EQ(pins, (Strings{"12:low", "12:high"}));
}

TEST_F(PowerTest, ResetFailureEndsPowerUp) {
    Faults(rig, 2).neverReady = true;
    Build();
    // With FailStep the host answers a miscompare by refusing to go on, which the engine turns
    // into an exception. Under a policy that continues, the same fault would only be reported.
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    auto r = PowerUp();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    // The line in the record tells the raise points apart: 4034 for the reset, 4043 for the scan,
    // 4074 for a refused report.
    EXPECT_EQ(r->line, 4034);
    EXPECT_EQ(r->file, "..\\stdnand");
    EXPECT_EQ(r->message, "Unknown error calling ResetDie");
    // The scheme's first call comes just ahead of the scan, so an empty list proves that power-up
    // ended before reaching it.
    EXPECT_TRUE(rig.scheme->calls.empty());
}

TEST_F(PowerTest, ScanFailureEndsPowerUp) {
    Build();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    // The 256 checks before the scan pass; the scan's first one does not.
    rig.Tap(1).corruptIdFrom = 257;
    auto r = PowerUp();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 4043);
    EXPECT_EQ(r->message, "Unknown error calling BadBlockMemUpdate");
    // Only the call before the scan was made; the scheme is not asked for blocks to mark once the
    // scan has failed.
    EXPECT_EQ(rig.scheme->calls, Strings{"BB_InitialHandleBBMark"});
}

TEST_F(PowerTest, IdLoopFailuresAreReportedAndPowerUpGoesOn) {
    Build();
    // DUT 3's maker ID goes wrong at the tenth of the loop's checks.
    rig.Tap(2).corruptIdFrom = 10;
    ASSERT_FALSE(PowerUp());
    // A failure reads as kind, socket mask, address, expected value. Here it is an ID check (0) on
    // index 2 (mask 0x4), at ID byte 0, where 0x1 was expected.
    EXPECT_EQ(rig.Failures(), Strings{"0:0x4:0x0:0x1"});
    // The event line uses the host's socket numbers, not the index plus one: index 2 prints as 2,
    // while indexes 0 and 3 print as 1 and 4 in a later test.
    EXPECT_EQ(rig.Events(), Strings{"StdNand::IDCheckLoop(): failed on socket(s): 2, "});
    // The failing socket is out of the run: 0xF without bit 0x4 leaves 0xB.
    EXPECT_EQ(rig.host().ActiveMask(), 0xB);
}

TEST_F(PowerTest, SchemeRefusalsEndPowerUp) {
    // Two bad blocks, so that a refusal of the first can be seen to stop the report of the second.
    Faults(rig, 0).factoryBadBlocks = {5, 6};
    Build();
    rig.scheme->reportAnswer = 1;
    auto r = PowerUp();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 4074);
    EXPECT_EQ(r->message, "Unknown error calling ReportBadBlock");
    EXPECT_EQ(rig.scheme->calls.back(), "ReportBadBlock(0x1,5)"); // no further reports

    rig.scheme->reportAnswer = 0;
    // The reports are now accepted and the refusal comes from the scheme's last call. Powering up
    // again without powering down works here because the first attempt left no map copy behind.
    rig.scheme->readNotifyAnswer = 1;
    rig.scheme->calls.clear();
    r = PowerUp();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 4089);
    EXPECT_EQ(r->message, "unexpected number or position of bad blocks see eventlog");
    EXPECT_EQ(rig.scheme->calls.back(), "BadBlocksReadNotify");
}

TEST_F(PowerTest, BlocksToMarkAreBadBeforeTheyAreReported) {
    Faults(rig, 1).factoryBadBlocks = {9};
    Build();
    rig.scheme->markResult = 0;
    // Lists are indexed by socket. Blocks 20 and 21 get bit 0x2; block 9 gets 0x8 on top of its
    // factory bit 0x2, so it is reported once, as 0xA.
    rig.scheme->markLists[1] = {20, 21};
    rig.scheme->markLists[3] = {9};
    ASSERT_FALSE(PowerUp());
    // Cuts off the three calls before the reports and the three after them, leaving the reports
    // alone.
    EXPECT_EQ(std::vector<std::string>(rig.scheme->calls.begin() + 3, rig.scheme->calls.end() - 3),
              (Strings{"ReportBadBlock(0xA,9)", "ReportBadBlock(0x2,20)", "ReportBadBlock(0x2,21)"}));
    ASSERT_NE(e->m_pMarkBadMapCopy, nullptr);
    EXPECT_EQ(e->m_pMarkBadMapCopy[9], 0x2); // the copy is the scan's own map
    EXPECT_EQ(e->m_pMarkBadMapCopy[20], 0);
    EXPECT_EQ(e->m_MarkNumPages, 1);

    // A second power-up without power-down would lose the copy.
    auto r = PowerUp();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, 4059);
    EXPECT_EQ(r->message, "Memory Leak Detected");
}

// ---- Power down ----

struct MarkedCase {
    const char* name;
    // The scheme's answer when asked for blocks to mark: in these cases 0 goes with marks that are
    // to be written to the device, 1 with blocks that are only declared bad.
    int markResult;
    bool marksWritten; // the first program wrote them into the device
    // Copied into m_bReadRan before power-down; when set, requested marks still absent from the
    // device are not taken for a change.
    bool readRan;
    Strings events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would print as raw bytes.
void PrintTo(const MarkedCase& c, std::ostream* os) {
    *os << c.name;
}

// Blocks 20 and 21 are requested on socket index 1 in all the cases. Only answer 0, with nothing
// written and no read run, leaves a difference to report: 0x2 expected, 0x0 found.
const MarkedCase kMarked[] = {
    {"WrittenMarksAreNoChange", 0, true, false, {}},
    {"DeclaredOnlyAreNoChange", 1, false, false, {}},
    {"NotYetWrittenAfterARead", 0, false, true, {}},
    {"NotWrittenShowAsChange",
     0,
     false,
     false,
     {"Inconsistent Bad Block Info: Block 20 was 0x2, now it's 0x0\n",
      "Inconsistent Bad Block Info: Block 21 was 0x2, now it's 0x0\n"}},
};

class MarkedBlocksTest : public ::testing::TestWithParam<MarkedCase> {};

TEST_P(MarkedBlocksTest, PowerDownComparesWithTheMarkRequests) {
    const MarkedCase& c = GetParam();
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.Build();
    rig.scheme->markResult = c.markResult;
    rig.scheme->markLists[1] = {20, 21};
    ASSERT_FALSE(RaisedBy([&] { rig.e->PowerUp(); }));
    if (c.marksWritten)
        for (u32 b : {20u, 21u})
            rig.device(1).SetWord(b, 0, 2048, 0x00);
    rig.e->m_bReadRan = c.readRan;
    ASSERT_FALSE(RaisedBy([&] { rig.e->PowerDown(); }));
    EXPECT_EQ(rig.Events(), c.events);
    // Two changed blocks give two event lines but a single failure, carrying the mask of the
    // socket concerned.
    EXPECT_EQ(rig.Failures(), c.events.empty() ? Strings{} : Strings{"6:0x2:0x0:0x0"});
    EXPECT_FALSE(rig.e->m_bReadRan);
    EXPECT_EQ(rig.e->m_pMarkBadMapCopy, nullptr);
    EXPECT_EQ(rig.scheme->calls.back(), "CleanUpGetBlocksToMarkBad");
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MarkedBlocksTest, ::testing::ValuesIn(kMarked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowerTest, PowerDownCatchesAMarkThatAppeared) {
    Build();
    ASSERT_FALSE(PowerUp());
    // Column 2048 is the first spare byte, where the factory mark sits. The mark is on page 1, so
    // the re-scan has to look beyond page 0.
    rig.device(1).SetWord(7, 1, 2048, 0x00); // block 7 bad on DUT 2 since power-up
    std::fill_n(e->m_pMarkData, 16, 0x00);
    // Remembers how many supply calls power-up made, so that only those of power-down are compared
    // below.
    const std::size_t supplies = rig.host().SupplyCalls().size();
    ASSERT_FALSE(RaisedBy([&] { e->PowerDown(); }));
    EXPECT_EQ(rig.Events(), Strings{"Inconsistent Bad Block Info: Block 7 was 0x0, now it's 0x2\n"});
    EXPECT_EQ(rig.Failures(), Strings{"6:0x2:0x0:0x0"});
    // Maps cleared, the mark data erased again, everything off.
    EXPECT_TRUE(NonZero(e->m_PrimaryBadBlockInfo_p, kBlocks).empty());
    EXPECT_TRUE(NonZero(e->m_SecondaryBadBlockInfo_p, kBlocks).empty());
    EXPECT_TRUE(std::all_of(e->m_pMarkData, e->m_pMarkData + e->m_PageBytes, [](u8 b) { return b == 0xFF; }));
    const Strings all = Supplies(rig.host());
    EXPECT_EQ(Strings(all.begin() + long(supplies), all.end()), (Strings{"1:0", "2:0", "3:0:wait"}));
    EXPECT_TRUE(rig.host().WriteProtected());
    EXPECT_EQ(rig.host().DutSignalsCalls(), (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.scheme->calls.back(), "CleanUpGetBlocksToMarkBad");
}

TEST_F(PowerTest, NoRecheckWithoutTheSettingOrOnAStopRequest) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        Build();
        ASSERT_FALSE(PowerUp());
        rig.device(1).SetWord(7, 1, 2048, 0x00);
        if (variant == 0)
            e->m_bCheckBBInDataFile = false;
        else
            rig.host().StopFromCall(rig.host().SysEvtChkCalls() + 1);
        const std::size_t scans = rig.host().ScanStates().size();
        ASSERT_FALSE(RaisedBy([&] { e->PowerDown(); }));
        // No new scan took place, so the planted mark goes unnoticed; the supplies must still be
        // switched off.
        EXPECT_EQ(rig.host().ScanStates().size(), scans);
        EXPECT_TRUE(rig.Events().empty());
        EXPECT_TRUE(rig.host().MisCompares().empty());
        EXPECT_EQ(rig.host().SupplyLevel(1), 0);
    }
}

// The streamer goes back to the host's way of loading (whole halves, no wrap, the
// block RAM its own) on every FPGA with the state machine; others keep theirs.
TEST_F(PowerTest, PowerDownGivesTheStreamerBackToTheHost) {
    struct Case {
        const char* what;
        u16 version;
        u8 revision;
        bool reset;
    };
    const Case cases[] = {
        {"streaming", 0xF117, 1, true},
        {"accelerated", 0xF116, 5, true},
        {"standard", 0x0010, 0, false},
    };
    // Wrap bit on, 4 in the six-bit load field at bit 24, and the top multiplexer bit set: each
    // differs from what the host's way of loading needs, so a missed reset shows.
    const u32 engineSettings = 0x800000 | (4u << 24) | 0x80000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.settings.fpga.version = c.version;
        rig.settings.fpga.revision = c.revision;
        Build();
        ASSERT_FALSE(PowerUp());
        platform::Write32(sim::kStreamCtrl, engineSettings);
        ASSERT_FALSE(RaisedBy([&] { e->PowerDown(); }));
        const u32 ctrl = rig.prog->fpga().Streamer().Control();
        if (c.reset) {
            EXPECT_EQ(ctrl & 0x800000u, 0u) << "wrap off";
            // The field holds the sector count less one, so 15 stands for 16 sectors.
            EXPECT_EQ(ctrl & (0x3Fu << 24), 15u << 24) << "16 sectors a load";
            EXPECT_EQ(ctrl >> 30, 0u) << "multiplexer reset";
        } else {
            EXPECT_EQ(ctrl, engineSettings);
        }
    }
}

// ---- Identification ----

TEST_F(PowerTest, IdFailuresOnDutOneAndFourAreReportedWithTheirAddresses) {
    rig.settings.sockets[0].dies[0].device.id = {0x2C, 0xDA, 0x90, 0x95, 0x46};
    rig.settings.sockets[3].dies[0].device.id = {0x01, 0xDC, 0x90, 0x95, 0x46};
    Build();
    // Powers the rig without the engine's PowerUp(), so the ID check runs on its own and the
    // failures listed are its alone.
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    char prefix[] = "StdNand::IDCheckLoop(): failed on socket(s): ";
    EXPECT_TRUE(e->IDCheckNoDieSwitch(prefix));
    EXPECT_EQ(rig.Failures(), (Strings{"0:0x1:0x0:0x1", "0:0x8:0x1:0xDA"}));
    EXPECT_EQ(rig.Events(), Strings{"StdNand::IDCheckLoop(): failed on socket(s): 1, 4, "});

    // The job step checks without a prefix: no event line; the host stops it.
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    EXPECT_FALSE(e->IDCheck());
    EXPECT_EQ(rig.Events().size(), 1u);
    // The step ends at the maker ID of the first socket; the wrong device ID on index 3 is not
    // reached this time.
    EXPECT_EQ(rig.Failures().back(), "0:0x1:0x0:0x1");
}

TEST_F(PowerTest, ExtraIdsOnlyWithoutAPrefix) {
    Build();
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    e->m_NumExtraIDs = 3;
    e->m_ExtraIDs[0] = 0x90;
    e->m_ExtraIDs[1] = 0x95;
    e->m_ExtraIDs[2] = 0x47; // every device says 0x46
    char prefix[] = "p: ";
    EXPECT_TRUE(e->IDCheckNoDieSwitch(prefix));
    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_TRUE(e->IDCheck());
    // All four devices differ from the planted third entry, hence mask 0xF. The address ends in 2,
    // the index of that entry.
    EXPECT_EQ(rig.Failures(), Strings{"0:0xF:0xED02:0x47"});
}

TEST_F(PowerTest, HighMaskComparesTheIdsLowByteOnly) {
    // Byte-wide devices on a controller set up for a 16-bit bus: the upper half of
    // every word floats.
    rig.parms.data_width = 16;
    // One device with a truly wrong maker ID shows that the low byte is still compared when the
    // upper half is masked.
    rig.settings.sockets[0].dies[0].device.id = {0x2C, 0xDA, 0x90, 0x95, 0x46};
    for (bool high : {false, true}) {
        SCOPED_TRACE(high);
        rig.parms.dev_flags = high ? (DEVF_LARGE_PAGE | DEVF_ID_MASK_HIGH) : DEVF_LARGE_PAGE;
        Build();
        rig.Power();
        rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
        ASSERT_EQ(e->m_DefBBMarkCompMask, 0);
        char prefix[] = "p: ";
        e->IDCheckNoDieSwitch(prefix);
        // With the high mask only socket index 0 fails. Without it the floating upper halves make
        // all four fail, hence 0xF.
        EXPECT_EQ(rig.Failures().at(0), high ? "0:0x1:0x0:0x1" : "0:0xF:0x0:0x1");
        // The check leaves the host's compare mask at the default of 0, so a later compare does
        // not inherit the ID mask.
        EXPECT_EQ(platform::Read16(rig.host().CompareMaskPortGet()), 0);
    }
}

TEST_F(PowerTest, IdLoopResetsAfterPassingWhenAsked) {
    rig.parms.seq_flags |= SEQF_RESET_AFTER_IDCHECK;
    Build();
    rig.Power();
    EXPECT_TRUE(e->IDCheckLoop(5));
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).Counters().resets, 2u) << s; // after the loop, and the device reset
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    // The tap is fetched after the passing loop and its count covers only the second one: the
    // third ID command is corrupted and no fourth follows, although five rounds were asked for.
    auto& tap = rig.Tap(0);
    tap.corruptIdFrom = 3;
    EXPECT_FALSE(e->IDCheckLoop(5));
    EXPECT_EQ(tap.idCommands, 3); // stopped at the first failure
}

} // namespace
