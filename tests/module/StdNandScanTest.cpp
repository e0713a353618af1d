// The bad-block mark scan on four simulated sockets: factory marks by value and page,
// the special-mark descriptor, the safety ID check before each block, a mark read that
// never gets ready, zero-filled initial bad blocks, the scheme-driven page-check and
// table styles, and the byte map's helpers.
#include "support/EngineRig.h"

#include "platform/mmio.h"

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
using enginetest::SmallDevice;
using enginetest::RaisedBy;
using Strings = std::vector<std::string>;

// SmallDevice cuts the simulated device to this many blocks, so valid block numbers run from 0 to
// 63. The expected maps and read counts below are worked out from it.
constexpr u32 kBlocks = 64;
constexpr u32 kSpare = 2048; // first spare word of a page

// Passing position 0 to rfind makes it try a match only at the start of the line, so this is a
// starts-with test. Matches keep the order in which they were logged.
Strings DebugLinesStarting(const std::string& prefix) {
    Strings out;
    for (const auto& l : ose::debug_lines())
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// ---- Default style: the factory marks ----

struct MarkCase {
    // gtest builds the test name from this string, so it must be unique within the table and hold
    // no spaces or punctuation.
    const char* name;
    u32 algFlags;
    // Maps a block to a socket mask in which bit n stands for socket index n. Block 9 with 0x3 is
    // bad on sockets 0 and 1. The DUT numbers in the log lines are the index plus one.
    BlockMap expected;
    // The exact log lines in scan order. Socket 0's findings leave none, while the 0x7F and 0xFE
    // marks of sockets 1 and 3 give one line for each marked page.
    Strings readLines;
};

// gtest finds this overload by argument lookup and prints the case name when a test fails, instead
// of a dump of the struct's bytes.
void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

const MarkCase kMarks[] = {
    {"AnyBitOffMarks",
     0,
     {{5, 0x1}, {9, 0x3}, {20, 0x2}, {63, 0x8}},
     {"StdNand::BadBlockMemUpdate(): read 0x7F on blk 9, page 0 on DUT2",
      "StdNand::BadBlockMemUpdate(): read 0x7F on blk 9, page 1 on DUT2",
      "StdNand::BadBlockMemUpdate(): read 0x7F on blk 20, page 0 on DUT2",
      "StdNand::BadBlockMemUpdate(): read 0x7F on blk 20, page 1 on DUT2",
      "StdNand::BadBlockMemUpdate(): read 0xFE on blk 63, page 1 on DUT4"}},
    {"OnlyZeroMarks", ALGF_MARK_00_ONLY, {{5, 0x1}, {9, 0x1}}, {}},
};

// Only the TEST_P cases use this class. The plain TEST cases that share the suite name derive from
// ::testing::Test and receive no parameter.
class MarkScanTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkScanTest, FindsEachSocketsMarkedBlocks) {
    const MarkCase& c = GetParam();
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    // With ALGF_MARK_00_ONLY, the 0x7F marks of socket 1 and the 0xFE mark of socket 3 no longer
    // count. Block 9 drops from 0x3 to 0x1, and blocks 20 and 63 leave the map.
    rig.parms.alg_flags |= c.algFlags;
    Faults(rig, 0).factoryBadBlocks = {5, 9};
    Faults(rig, 1).factoryBadBlocks = {9, 20};
    Faults(rig, 1).markValue = 0x7F;
    // Marked on the second mark page only: either page marks the block.
    Faults(rig, 3).factoryBadBlocks = {63};
    Faults(rig, 3).markValue = 0xFE;
    Faults(rig, 3).markPages = {1};
    rig.Build();
    rig.Power();
    // The map starts full of junk so that the scan has to write every entry itself. A block it
    // left alone would still hold 0xEE and show up in NonZero.
    std::fill_n(rig.e->m_PrimaryBadBlockInfo_p, kBlocks, 0xEE);

    EXPECT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    EXPECT_EQ(NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks), c.expected);
    EXPECT_EQ(DebugLinesStarting("StdNand::BadBlockMemUpdate(): read"), c.readLines);
    // Two recorded changes, off and then on: the scan must restore this state before it returns.
    // The tests of stopped scans expect the same pair, so an early exit may not skip the restore.
    EXPECT_EQ(rig.host().ScanStates(), (std::vector<bool>{false, true}));
    EXPECT_EQ(platform::Read16(rig.host().CompareMaskPortGet()), 0xFF00);
    // A factory mark is a finding and not a test failure, so marked blocks must leave no
    // miscompare with the host.
    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_EQ(rig.scheme->calls, Strings{"BB_InitialHandleBBMark"});
    for (unsigned s = 0; s < 4; ++s) {
        const auto& n = rig.device(s).Counters();
        // Two mark pages a block; the resets' read of block 0 is never confirmed.
        EXPECT_EQ(n.pagesRead, 2 * kBlocks) << s;
        // The counters below show that the scan respects the device: no command or data cycle
        // while it is busy, no illegal command order and no programming.
        EXPECT_EQ(n.sequenceErrors, 0u) << s;
        EXPECT_EQ(n.commandsWhileBusy, 0u) << s;
        EXPECT_EQ(n.dataWhileBusy, 0u) << s;
        EXPECT_EQ(n.pagesProgrammed, 0u) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkScanTest, ::testing::ValuesIn(kMarks),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the bus traffic itself, cycle by cycle, where the test above looks only at the resulting
// map.
TEST(MarkScanTest, ReadsTheMarkBytesOfBothPagesOfEveryBlock) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.parms.seq_flags |= SEQF_RESET_BEFORE_MARK;
    rig.Build();
    rig.Power();
    auto& tap = rig.Tap(1);
    ASSERT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    // Block 1 as the device sees it: ID check, then per mark page a reset, the read of
    // spare byte 0 (column 2048) and the return to data output.
    const Strings block1 = {"C90", "A00",                                                  // ID
                            "CFF", "C70", "C00", "A00", "A08", "A40", "A00", "A00", "C30", // page 0
                            "C70", "C00",                                                  //
                            "CFF", "C70", "C00", "A00", "A08", "A41", "A00", "A00", "C30", // page 1
                            "C70", "C00"};
    const Strings w = tap.Written();
    // The search wants one unbroken run, so an extra or missing cycle anywhere within block 1
    // fails the test.
    auto at = std::search(w.begin(), w.end(), block1.begin(), block1.end());
    EXPECT_NE(at, w.end());
    // One ID command for each block, 64 in all: the check is not repeated for the second mark
    // page.
    EXPECT_EQ(std::count(w.begin(), w.end(), "C90"), long(kBlocks));
}

TEST(MarkScanTest, MarkPagesFollowTheDeviceFlags) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    // These two flags replace the default pair of pages 0 and 1 with pages 1 and 63. The index
    // runs in page order and not in the order the flags are written here.
    rig.parms.alg_flags |= ALGF_BBMARK_LAST_PAGE | ALGF_BBMARK_PAGE1;
    Faults(rig, 2).factoryBadBlocks = {7};
    Faults(rig, 2).markPages = {63}; // block 7: the last page is a mark page
    rig.Build();
    rig.Power();
    EXPECT_EQ(rig.e->GetBBMarkPages(0), 2);
    EXPECT_EQ(rig.e->GetRealBBMarkPage(0, 0), 1);
    EXPECT_EQ(rig.e->GetRealBBMarkPage(0, 1), 63);
    // A decoy: if page 0 were still scanned, the map would gain block 8 with 0x4.
    rig.device(2).SetWord(8, 0, kSpare, 0x00); // page 0 is not a mark page here
    ASSERT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    EXPECT_EQ(NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks), (BlockMap{{7, 0x4}}));
}

// This test keeps the rig's default geometry and never powers the device, since only the page
// arithmetic is exercised. With 64 pages in a block, the last but one is page 62.
TEST(MarkScanTest, MarkPageIndexBeyondFourIsItsOwnPage) {
    EngineRig rig;
    rig.parms.alg_flags |= ALGF_BBMARK_PAGE0 | ALGF_BBMARK_LAST2_PAGE;
    rig.Build();
    EXPECT_EQ(rig.e->GetBBMarkPages(3), 2);
    EXPECT_EQ(rig.e->GetRealBBMarkPage(3, 1), 62);
    // Index 5 matches none of the mark pages, so the index comes back unchanged as the page
    // number, and one debug line records it.
    EXPECT_EQ(rig.e->GetRealBBMarkPage(3, 5), 5);
    EXPECT_EQ(DebugLinesStarting("GetRealBBMarkPage"), Strings{"GetRealBBMarkPage non right condition met!"});
}

// ---- The safety ID check before each block ----

TEST(SafetyIdTest, FailuresBeforeBlockTenGiveOneLine) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    // The bad blocks lie on both sides of the failure at block 10. Block 5 was recorded before it
    // and stays, blocks 20 and 30 belong to sockets that are gone by then, and block 40 shows that
    // socket 1 is still scanned.
    Faults(rig, 0).factoryBadBlocks = {5, 20};
    Faults(rig, 3).factoryBadBlocks = {30};
    Faults(rig, 1).factoryBadBlocks = {40};
    rig.Build();
    rig.Power();
    // DUT 1 and DUT 4 stop answering their maker ID from the eleventh check (block 10).
    rig.Tap(0).corruptIdFrom = 11;
    rig.Tap(3).corruptIdFrom = 11;
    EXPECT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    EXPECT_EQ(rig.Events(),
              Strings{"StdNand::BadBlockMemUpdate(): ID read failed at blk=10 on socket(s): 1, 4, "});
    // The second field is the mask of failing sockets: 0x9 is bits 0 and 3, the two sockets
    // corrupted above.
    EXPECT_EQ(rig.Failures(), Strings{"0:0x9:0x0:0x1"});
    // The host took both out: what they hold from block 10 on is not theirs to report.
    EXPECT_EQ(NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks), (BlockMap{{5, 0x1}, {40, 0x2}}));
    // Bits 1 and 2 remain, so the run goes on with the two sockets that still answer.
    EXPECT_EQ(rig.host().ActiveMask(), 0x6);
}

TEST(SafetyIdTest, HostStopEndsTheScan) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.parms.dev_flags |= DEVF_ID_MASK_HIGH;
    rig.Build();
    rig.Power();
    // With this policy a miscompare makes the scan give up and return 1. In the test above, the
    // failing sockets were dropped and the scan still returned 0.
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    auto& tap = rig.Tap(2);
    // Checks are counted from one and blocks from zero, so the fourth check is the one before
    // block 3.
    tap.corruptIdFrom = 4;
    tap.corruptIdByte = 1; // the device ID
    EXPECT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 1u);
    EXPECT_EQ(rig.Failures(), Strings{"0:0x4:0x1:0xDA"});
    EXPECT_EQ(rig.host().EventLog().back(),
              "StdNand::BadBlockMemUpdate(): ID read failed at blk=3 on socket(s): 2, ");
    // One command for each of blocks 0 to 3. A fifth would mean that the scan went on after the
    // host's stop.
    EXPECT_EQ(tap.idCommands, 4);
    // Cleaned up on the way out.
    EXPECT_EQ(rig.host().ScanStates(), (std::vector<bool>{false, true}));
    EXPECT_EQ(platform::Read16(rig.host().CompareMaskPortGet()), 0xFF00);
}

// The switch is set on the engine after Build and Power, just before the scan, and must suppress
// the check for every block.
TEST(SafetyIdTest, ForcedOffChecksNoId) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.Build();
    rig.Power();
    rig.e->m_bSafetyIDCheckOff = true;
    auto& tap = rig.Tap(0);
    EXPECT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    EXPECT_EQ(tap.idCommands, 0);
}

// With the status command flag a finding lets the next block skip its ID check once.
TEST(SafetyIdTest, FindingSkipsTheNextCheckOnceWithStatusCommand) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.parms.alg_flags |= ALGF_STATUS_CMD;
    // Neighbouring bad blocks show that a skip does not chain without a new finding. Block 5 is
    // found bad although its own check was skipped, which lets block 6 skip too. Block 6 is good,
    // so block 7 is checked again.
    Faults(rig, 1).factoryBadBlocks = {4, 5};
    rig.Build();
    rig.Power();
    // The tap sits on socket 0 while the findings are on socket 1, so a skipped check is skipped
    // for all sockets together.
    auto& tap = rig.Tap(0);
    EXPECT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    // Two read-ID sequences per check; blocks 5 and 6 follow a finding.
    EXPECT_EQ(tap.idCommands, int(2 * (kBlocks - 2)));
}

// ---- A mark read that never gets ready ----

TEST(MarkReadTest, TimeoutSkipsTheBlocksOtherMarkPages) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    Faults(rig, 0).factoryBadBlocks = {12, 13};
    // Both bad blocks carry their mark on page 1 only, so a block whose page 1 is not read looks
    // good. That makes the skip visible in the map.
    Faults(rig, 0).markPages = {1};
    rig.Build();
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    // Rows count pages through the whole device at 64 to a block, so row 768 is page 0 of block
    // 12, the first mark page read there.
    rig.Tap(2).stuckRow = 12 * 64;
    // The timeout is remembered in the result even though later blocks are still scanned, so the
    // map is filled although the call returns 1.
    EXPECT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 1u);
    // Block 12's page 1 was never read; the scan went on with block 13.
    EXPECT_EQ(NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks), (BlockMap{{13, 0x1}}));
    EXPECT_EQ(rig.Failures(), Strings{"6:0x4:0xC800:0x0"});
    EXPECT_EQ(rig.host().ScanStates(), (std::vector<bool>{false, true}));
}

// Unlike a mark read that times out, a socket that is never ready stops everything: the scheme is
// not called even once, yet the state is still restored on the way out.
TEST(MarkReadTest, ResetFailureEndsTheScanAtOnce) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    Faults(rig, 3).neverReady = true;
    rig.Build();
    rig.Power();
    rig.host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    EXPECT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 1u);
    EXPECT_EQ(rig.Failures(), Strings{"6:0x8:0x0:0x0"});
    EXPECT_TRUE(rig.scheme->calls.empty());
    EXPECT_EQ(rig.host().ScanStates(), (std::vector<bool>{false, true}));
}

// ---- Special-mark descriptor ----

struct DescriptorCase {
    const char* name;
    // One code for each spare position, counted from the start of the spare area and ended by 15.
    // As the cases show, 3 ANDs the sockets marked at that position into the result, 4 ORs them in
    // and 0 passes the position over. For {4, 3, 15}, byte 0 gives 0x5 and byte 1 gives 0xC, and
    // 0x5 AND 0xC leaves 0x4.
    std::vector<u16> codes;
    u8 block7; // sockets judged bad in block 7
    // Goes into m_BadBlkmarkOffset. Only the last case sets it: with offset 5, the result is still
    // byte 0's 0x5 and not byte 5's 0x6.
    u32 markOffset = 0;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.name;
}

// Spare bytes of block 7, page 0: socket 0 marks byte 0, socket 1 byte 5, socket 2
// bytes 0, 1 and 5, socket 3 byte 1.
const DescriptorCase kDescriptors[] = {
    {"FirstTwoBothMarked", {3, 3, 15}, 0x4},
    {"FirstTwoEitherMarked", {4, 4, 15}, 0xD},
    {"BytesZeroAndFiveBoth", {3, 0, 0, 0, 0, 3, 15}, 0x4},
    {"BytesZeroOrFive", {4, 0, 0, 0, 0, 4, 15}, 0x7},
    {"OnlyTheSixthByte", {0, 0, 0, 0, 0, 3, 15}, 0x6},
    {"AndAfterOr", {4, 3, 15}, 0x4},
    {"NoCompareCode", {0, 0, 15}, 0x0},
    // The descriptor reads from the start of the spare area, wherever the mark sits.
    {"MarkOffsetNotApplied", {4, 15}, 0x5, 5},
};

class DescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

// The marks are the same for every case and only the codes change, so the differences in the
// result come from how the positions are combined.
TEST_P(DescriptorTest, CombinesTheListedPositions) {
    const DescriptorCase& c = GetParam();
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.Build();
    rig.Power();
    rig.device(0).SetWord(7, 0, kSpare + 0, 0x00);
    rig.device(1).SetWord(7, 0, kSpare + 5, 0x00);
    for (u32 k : {0u, 1u, 5u})
        rig.device(2).SetWord(7, 0, kSpare + k, 0x00);
    // A mark need not be zero: 0x3C counts here just as 0x00 does.
    rig.device(3).SetWord(7, 0, kSpare + 1, 0x3C);
    rig.scheme->descriptor = c.codes;
    rig.e->m_BadBlkmarkOffset = c.markOffset;
    ASSERT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    BlockMap expected;
    // Indexing the map creates the entry, and an entry of 0 would never equal the result, because
    // NonZero leaves zero blocks out. A case with no bad socket must therefore expect an empty
    // map.
    if (c.block7)
        expected[7] = c.block7;
    EXPECT_EQ(NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks), expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, DescriptorTest, ::testing::ValuesIn(kDescriptors),
                         [](const auto& info) { return std::string(info.param.name); });

// A first AND position that no socket marks ends the page: one word read, no more.
TEST(DescriptorTest, EmptyFirstAndReadsOneWord) {
    EngineRig rig;
    rig.Build();
    rig.Power();
    rig.e->ChipEnable(PIN_LEVEL_LOW);
    u32 dieBlock[4] = {7, 7, 7, 7};
    // The compare reads from the page already opened, so the chip must be enabled and the page
    // read before it is called directly like this.
    ASSERT_EQ(rig.e->StylePageRead(7, dieBlock, 0, false), 0u);
    // The tap is taken after the page read, so the cycles expected below are those of the compare
    // alone.
    auto& tap = rig.Tap(0);
    // The second AND position, at byte 5, would cost further reads. Nothing ANDed with an empty
    // mask can add a socket, so stopping early gives the same answer.
    u16 codes[] = {3, 0, 0, 0, 0, 3, 15};
    rig.e->CompareValueSet(0xFFFF);
    EXPECT_EQ(rig.e->SpecialBBmarkCompare(codes), 0);
    EXPECT_EQ(tap.cycles, Strings{"R"});
}

// With a flag set, a word counts only when it equals the flag. Socket 1 matches on page 1 and is
// reported, socket 2 holds 0x00 and is not, and socket 3 matches but is disabled.
TEST(DescriptorTest, FlagTypeMarksSocketsWhoseWordEqualsTheFlag) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.Build();
    rig.Power();
    rig.host().Params().SetValue("Bad Block Flag Type", 1);
    rig.host().Params().SetValue("Special BB flag", 0x5A);
    rig.device(1).SetWord(7, 1, kSpare, 0x5A);
    rig.device(2).SetWord(7, 0, kSpare, 0x00);
    rig.device(3).SetWord(7, 0, kSpare, 0x5A);
    rig.host().DutStateSet(DUT_STATE_DISABLED, 1); // socket index 3 is out of the run
    rig.scheme->descriptor = {4, 15};
    ASSERT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    // Only an active socket can be judged bad.
    EXPECT_EQ(NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks), (BlockMap{{7, 0x2}}));
}

TEST(DescriptorTest, FlagTypeWithoutFlagIsRefused) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.Build();
    rig.Power();
    rig.host().Params().SetValue("Bad Block Flag Type", 2);
    rig.scheme->descriptor = {4, 15};
    // The scan does not return here but raises an error, which RaisedBy catches. Code, line and
    // message are pinned as literals, so moving or rewording the raise in the engine means
    // updating them here.
    auto r = RaisedBy([&] { rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 552u);
    EXPECT_EQ(r->line, 7553);
    EXPECT_EQ(r->message, "Cannot find Special BB mark");
}

// ---- Zeros into the initial bad blocks ----

TEST(Fill00Test, OnlyTheSocketThatFoundTheBlockBadIsFilled) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    Faults(rig, 1).factoryBadBlocks = {9};
    rig.Build();
    rig.Power();
    rig.e->m_bFill00InitialBB = true;
    // The count is taken before the scan and compared after it, so the buffer of zeros must be
    // freed again.
    const std::size_t live = rig.host().LiveAllocations().size();
    ASSERT_EQ(rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p), 0u);
    EXPECT_EQ(NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks), (BlockMap{{9, 0x2}}));
    const std::vector<u8> zeros(rig.e->m_PageBytes, 0x00);
    EXPECT_EQ(rig.device(1).ReadPageBytes(9, 0), zeros);
    EXPECT_EQ(rig.device(1).ReadPageBytes(9, 1), zeros);
    // Two programs, one for each mark page. The other pages of the bad block are left alone.
    EXPECT_EQ(rig.device(1).Counters().pagesProgrammed, 2u);
    for (unsigned s : {0u, 2u, 3u})
        EXPECT_EQ(rig.device(s).Counters().pagesProgrammed, 0u) << s;
    EXPECT_EQ(rig.host().LiveAllocations().size(), live);
    // Limiting the fill to one socket must not last: afterwards all four are active, and the
    // engine's own mask of disabled sockets is empty.
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    EXPECT_EQ(rig.e->m_DisabledDutMask, 0u);
}

TEST(Fill00Test, RefusedPageIsReported) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    Faults(rig, 1).factoryBadBlocks = {9};
    rig.Build();
    rig.Power();
    rig.e->m_bFill00InitialBB = true;
    // FailMallocCall takes an absolute call number, so one more than the calls so far refuses the
    // very next allocation. It is armed after Build and Power so that their allocations are not
    // the ones refused.
    rig.host().Memory().FailMallocCall(rig.host().Memory().MallocCalls() + 1);
    auto r = RaisedBy([&] { rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->message, "No enough memory for the page of zeros\n");
    EXPECT_EQ(rig.device(1).Counters().pagesProgrammed, 0u);
}

// ---- The scheme's styles ----

class StyleTest : public ::testing::Test {
protected:
    // The factory marks give {5: 0x3, 30: 0x2, 63: 0x8}. The tests use this as a fingerprint that
    // tells whether a map came from the marks, from the scheme or from a table.
    void SetUp() override {
        SmallDevice(rig, kBlocks);
        Faults(rig, 0).factoryBadBlocks = {5};
        Faults(rig, 1).factoryBadBlocks = {5, 30};
        Faults(rig, 3).factoryBadBlocks = {63};
        rig.Build();
        rig.Power();
    }
    u32 Scan() { return rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p); }
    BlockMap Map() { return NonZero(rig.e->m_PrimaryBadBlockInfo_p, kBlocks); }
    // Called after Build, so the values go straight into the engine. Detection decides what
    // happens when the scheme has no map: 1 fails the scan, 2 falls back to the factory marks.
    void Style(BadBlockMgr::BBMARK_STYLE_E style, u32 detection = 1) {
        rig.e->m_BBDetection = detection;
        rig.e->m_BBMarkStyle = style;
    }
    EngineRig rig;
};

TEST_F(StyleTest, PageCheckHandsTheSchemesMapOver) {
    Style(BadBlockMgr::BBMARK_PAGECHECK);
    // No device carries a mark in block 40, so its presence in the result proves that the map came
    // from the scheme.
    rig.scheme->found[40] = 0x4; // the scheme knows one more
    const std::size_t live = rig.host().LiveAllocations().size();
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(rig.scheme->pagesChecked, int(kBlocks));
    // The scheme's map stands: the engine's own scan did not run over it.
    EXPECT_EQ(Map(), (BlockMap{{5, 0x3}, {30, 0x2}, {40, 0x4}, {63, 0x8}}));
    EXPECT_EQ(DebugLinesStarting("m_bb_mgr_p->BB_GetBadBlockInfo"),
              Strings{"m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"});
    EXPECT_EQ(rig.host().LiveAllocations().size(), live);
    EXPECT_EQ(rig.scheme->calls, (Strings{"BB_InitialHandleBBMark", "BB_GetBadBlockInfo"}));
}

TEST_F(StyleTest, PageCheckStopsWhereTheSchemeSays) {
    Style(BadBlockMgr::BBMARK_PAGECHECK);
    rig.scheme->stopAtBlock = 20;
    EXPECT_EQ(Scan(), 0u);
    // Blocks 0 to 20 make 21 pages, the block that stops the scan included. Blocks 30 and 63 lie
    // beyond it and stay out of the map.
    EXPECT_EQ(rig.scheme->pagesChecked, 21);
    EXPECT_EQ(Map(), (BlockMap{{5, 0x3}}));
}

TEST_F(StyleTest, NoMapFromTheSchemeFailsEverySocketWithDetectionOne) {
    Style(BadBlockMgr::BBMARK_PAGECHECK, 1);
    rig.scheme->mapAnswer = false;
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(rig.host().EventLog().back(), "BB mark style As error met\n");
    // The mask 0xF fails all four sockets, since a missing map cannot be blamed on one of them.
    EXPECT_EQ(rig.Failures(), Strings{"7:0xF:0x0:0x0"});
    EXPECT_EQ(rig.host().ScanStates(), (std::vector<bool>{false, true}));
}

TEST_F(StyleTest, NoMapFromTheSchemeFallsBackToTheMarksAboveOne) {
    Style(BadBlockMgr::BBMARK_PAGECHECK, 2);
    rig.scheme->mapAnswer = false;
    // The scheme's own finding must vanish in the fallback: block 40 is absent below because the
    // map is built anew from the marks.
    rig.scheme->found[40] = 0x4;
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(rig.host().EventLog().back(), "Use BBMARK_DEFAULT BB mark style As error met\n");
    EXPECT_EQ(Map(), (BlockMap{{5, 0x3}, {30, 0x2}, {63, 0x8}}));
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

TEST_F(StyleTest, NoSocketLeftEndsTheStyle) {
    Style(BadBlockMgr::BBMARK_PAGECHECK);
    // DutStateSet counts sockets from 1, so 1 to 4 covers all of them.
    for (u16 s = 1; s <= 4; ++s)
        rig.host().DutStateSet(DUT_STATE_DISABLED, s);
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(DebugLinesStarting("No active"), Strings{"No active sockets left!"});
    EXPECT_EQ(rig.host().ScanStates(), (std::vector<bool>{false, true}));
}

TEST_F(StyleTest, PageCheckArraysRefused) {
    Style(BadBlockMgr::BBMARK_PAGECHECK);
    // The call number says which of the three allocations in a row is refused. Each has its own
    // line and message, so the test can tell them apart.
    const struct {
        u64 call;
        u16 line;
        const char* message;
    } refusals[] = {{1, 3222, "NO enough memory for pcompdata\n"},
                    {2, 3225, "NO enough memory for pcompmask\n"},
                    {3, 3228, "NO enough memory for pcompresult\n"}};
    for (const auto& f : refusals) {
        SCOPED_TRACE(f.line);
        // Taken afresh in each round, because all three share one rig. When the third array is
        // refused, the two already allocated must be released, or the count at the end of the
        // round is too high.
        const std::size_t live = rig.host().LiveAllocations().size();
        rig.host().Memory().FailMallocCall(rig.host().Memory().MallocCalls() + f.call);
        auto r = RaisedBy([&] { Scan(); });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->code, 553u);
        EXPECT_EQ(r->line, f.line);
        EXPECT_EQ(r->message, f.message);
        EXPECT_EQ(rig.host().LiveAllocations().size(), live);
    }
}

// Each socket's table lists its own bad blocks: little-endian block numbers.
void WriteTable(sim::NandDevice& d, u32 page, const std::vector<u16>& blocks) {
    std::vector<u16> bytes;
    for (u16 b : blocks) {
        bytes.push_back(b & 0xFF);
        bytes.push_back(b >> 8);
    }
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
    d.PresetPage(scantest::ScanTestScheme::kTableBlock, page, bytes);
}

TEST_F(StyleTest, TablePagesGiveTheMap) {
    Style(BadBlockMgr::BBMARK_TABLE);
    rig.scheme->tablePages = 2;
    WriteTable(rig.device(0), 0, {7, 9});
    WriteTable(rig.device(1), 0, {9});
    // An empty table is valid and simply adds nothing for this socket.
    WriteTable(rig.device(2), 0, {});
    WriteTable(rig.device(3), 0, {40});
    WriteTable(rig.device(3), 1, {41});
    auto& tap = rig.Tap(3);
    const std::size_t live = rig.host().LiveAllocations().size();
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(rig.scheme->tablePagesRead, 2);
    // The tables of all sockets and both pages are merged: block 9 is listed by sockets 0 and 1
    // and gets 0x3. The factory marks at 5, 30 and 63 are absent, so the marks were not consulted.
    EXPECT_EQ(Map(), (BlockMap{{7, 0x1}, {9, 0x3}, {40, 0x8}, {41, 0x8}}));
    EXPECT_EQ(rig.host().LiveAllocations().size(), live);
    // Two table pages read whole, each after its ID check; no mark pages.
    EXPECT_EQ(tap.idCommands, 2);
    // The sum is the words of two whole pages, two ID words for each of the two checks, and the
    // status polls. Polls are read cycles too and their number is not fixed, so it comes from the
    // device's counter.
    EXPECT_EQ(std::count(tap.cycles.begin(), tap.cycles.end(), "R"),
              long(2 * rig.e->m_PageWords + 2 * 2 + rig.device(3).Counters().statusPolls));
}

TEST_F(StyleTest, TableBuffersRefused) {
    Style(BadBlockMgr::BBMARK_TABLE);
    rig.scheme->tablePages = 1;
    const std::size_t live = rig.host().LiveAllocations().size();
    // Refuses the second allocation of the table style, so the first has already succeeded and
    // must be freed before the error leaves the engine.
    rig.host().Memory().FailMallocCall(rig.host().Memory().MallocCalls() + 2);
    auto r = RaisedBy([&] { Scan(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->line, 3112);
    EXPECT_EQ(r->message, "No enough memory allocated\n");
    EXPECT_EQ(rig.host().LiveAllocations().size(), live);
}

// ---- The byte map's helpers ----

TEST(MapTest, BlocksToMarkGoToActiveSocketsOnly) {
    EngineRig rig;
    SmallDevice(rig, kBlocks);
    rig.Build();
    // Block 500 lies beyond the 64 entries of the map and must be dropped, or the write would land
    // outside the vector.
    u32 zero[] = {3, 500};
    u32 two[] = {3, 4};
    u32 three[] = {8};
    rig.e->m_pMarkBadLists[0] = zero;
    rig.e->m_pMarkBadCounts[0] = 2;
    rig.e->m_pMarkBadLists[2] = two;
    rig.e->m_pMarkBadCounts[2] = 2;
    rig.e->m_pMarkBadLists[3] = three;
    rig.e->m_pMarkBadCounts[3] = 1;
    rig.host().DutStateSet(DUT_STATE_DISABLED, 1); // socket index 3
    std::vector<u8> map(kBlocks, 0);
    rig.e->AddNewBadBlocksToTable(map.data());
    // Block 3 is listed by sockets 0 and 2, so 0x1 and 0x4 combine to 0x5. Block 8 is missing
    // because its only socket is disabled.
    EXPECT_EQ(NonZero(map.data(), kBlocks), (BlockMap{{3, 0x5}, {4, 0x4}}));
    // The lists are local arrays declared after the rig, so they are destroyed before it. Clearing
    // the pointers keeps the engine from holding dangling ones during its own teardown.
    for (int i = 0; i < 4; ++i) {
        rig.e->m_pMarkBadLists[i] = nullptr;
        rig.e->m_pMarkBadCounts[i] = 0;
    }
}

TEST(MapTest, IsBlockBadReadsThePowerUpMap) {
    EngineRig rig;
    rig.Build();
    // 0x6 sets bits 1 and 2, so the block is bad for those sockets and good for socket 0.
    rig.e->m_PrimaryBadBlockInfo_p[9] = 0x6;
    EXPECT_TRUE(rig.e->IsBlockBad(1, 9));
    EXPECT_TRUE(rig.e->IsBlockBad(2, 9));
    EXPECT_FALSE(rig.e->IsBlockBad(0, 9));
    // Without SmallDevice the rig has 2048 blocks. 2047 is the last valid number, and 2048 trips
    // the range assertion below.
    EXPECT_FALSE(rig.e->IsBlockBad(1, 2047));
    auto r = RaisedBy([&] { rig.e->IsBlockBad(0, 2048); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->line, 7717);
    EXPECT_EQ(r->message, "assert failed: nBlockNum<m_DevBlocks");
}

} // namespace
