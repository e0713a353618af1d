// Program, verify and blank check through the controller's page state machine on the
// simulated programmer: the address words, the families that have the machine, how
// much of a block verify and blank check look at, the verify done while programming,
// blocks mixing shared and per-socket pages, where failures are reported, timeouts and
// the machine's failure codes, the bit-error budgets through the machine's counts and
// records, and the blank check's own page buffer.
#include "support/VerifyTestScheme.h"

#include "platform/ose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::BusTap;
using enginetest::EngineRig;
using enginetest::RaisedBy;
using verifytest::PatternByte;
using verifytest::PatternWords;
using verifytest::VerifyTestScheme;
using Policy = sim::Host::MisComparePolicy;
using Strings = std::vector<std::string>;

constexpr u32 kBlocks = 8;
constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2176;

// The verify scheme, with the pages in perSocket given one buffer per socket and
// every other page one buffer for all.
class MixedScheme : public VerifyTestScheme {
public:
    using VerifyTestScheme::VerifyTestScheme;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& m, u8* data[4], ImagePageInfo& w) override {
        mode = perSocket.count(page) ? DATA_MODE_PER_DUT : DATA_MODE_SHARED;
        VerifyTestScheme::PageDataGet(blk, page, m, data, w);
    }
    std::set<u32> perSocket;
};

std::string Report(const sim::Host::MisCompareCall& m) {
    char b[64];
    std::snprintf(b, sizeof b, "%u:0x%X:0x%X:0x%X", unsigned(m.op), unsigned(m.socketMask),
                  unsigned(m.address), unsigned(m.value));
    return b;
}

bool HasDebugLine(const std::string& line) {
    const auto lines = ose::debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SMRoadTest : public ::testing::Test {
protected:
    void Build(u16 version = 0xF116, u8 revision = 5) {
        rig.settings.fpga.version = version;
        rig.settings.fpga.revision = revision;
        enginetest::SmallDevice(rig, kBlocks);
        rig.Build();
        e = rig.e;
        StdNand& en = *e;
        en.m_bb_mgr_p->DeleteObj();
        s = new (BadBlockMgr::ALIGNED_BUF)
            MixedScheme(en.m_DevBlocks, en.m_AreaBlocks, en.m_PagesPerBlock, en.m_BlkBadMax, en.m_MainWords,
                        en.m_SpareWords, &rig.host(), u8(rig.parms.data_width), 0, 0, 0, 0, 0, 0);
        s->Initialize();
        s->progBlocks = kBlocks;
        s->readBlocks = kBlocks;
        en.m_bb_mgr_p = s;
        rig.scheme = s;
        for (int i = 0; i < 4; ++i) {
            en.m_pdwErrorBitsAllowLeftInBlock[i] = 0xFFFFFFFF;
            en.m_pErrorBitsAllowLeftPerChip[i] = int(en.m_ErrBitsPerChip);
        }
        en.m_VerifyStep = 1;
        // The pattern does not keep the mark position erased; the image mark check has
        // cases of its own.
        en.m_bCheckBBInDataFile = false;
        rig.Power();
        ASSERT_TRUE(e->m_pNandAPI->SpeedUpInstalled());
        e->SetUpController();
        rig.host().SetMisComparePolicy(Policy::Continue);
    }

    static ImagePageInfo Window(u32 first, u32 count) {
        ImagePageInfo info{};
        info.beg_sector = first;
        info.num_sectors = count;
        return info;
    }
    u32 Program(u32 first, u32 count) {
        ImagePageInfo info = Window(first, count);
        u32 r = 99;
        const auto x = RaisedBy([&] { r = e->Program_SM(info); });
        if (x)
            ADD_FAILURE() << "raised " << x->code << " " << x->file << " " << x->line << " " << x->message;
        return r;
    }
    u32 Verify(u32 first, u32 count) {
        ImagePageInfo info = Window(first, count);
        return e->Verify_SM(info);
    }

    // What socket i must hold at (blk, page) after the program.
    std::vector<u8> Expected(u32 blk, u32 page, unsigned i) const {
        const unsigned from = s->perSocket.count(page) ? i : 0;
        std::vector<u8> b(kPageBytes);
        for (u32 k = 0; k < kPageBytes; ++k)
            b[k] = PatternByte(blk, page, from, k);
        return b;
    }
    void ExpectProgrammed(u32 first, u32 count, std::vector<unsigned> sockets = {0, 1, 2, 3}) {
        for (unsigned i : sockets)
            for (u32 b = first; b < first + count; ++b)
                for (u32 p = 0; p < kPages; ++p) {
                    ASSERT_EQ(rig.device(i).ReadPageBytes(b + s->shift[i], p), Expected(b, p, i))
                        << "socket " << i << " block " << b << " page " << p;
                    ASSERT_EQ(rig.device(i).ProgramCount(b + s->shift[i], p), 1u);
                }
    }
    void Flip(unsigned socket, u32 blk, u32 page, u32 column, unsigned bit) {
        rig.device(socket).Faults().bitFlips.push_back(sim::NandBitFlip{blk, page, column, bit});
    }
    // Preset every page of blk on every socket as the program would leave it.
    void Preset(u32 blk) {
        for (unsigned i = 0; i < 4; ++i)
            for (u32 p = 0; p < kPages; ++p) {
                const unsigned from = s->perSocket.count(p) ? i : 0;
                rig.device(i).PresetPage(blk + s->shift[i], p, PatternWords(blk, p, from, kPageBytes, 8));
            }
    }
    Strings Reports() const {
        Strings out;
        for (const auto& m : rig.prog->host().MisCompares())
            out.push_back(Report(m));
        return out;
    }
    // The reports without the compare value, which a verify takes from whatever the
    // last wait left in the register.
    Strings Places() const {
        Strings out;
        for (const auto& r : Reports())
            out.push_back(r.substr(0, r.rfind(':')));
        return out;
    }
    std::set<u32> PagesAsked(u32 blk) const {
        std::set<u32> out;
        for (const auto& p : s->dataAsked)
            if (p.first == blk)
                out.insert(p.second);
        return out;
    }

    EngineRig rig;
    StdNand* e = nullptr;
    MixedScheme* s = nullptr;
};

// ---- The address words ----

struct AddrCase {
    u32 aleStyle;
    u32 words[5];
};

TEST_F(SMRoadTest, AddressWordsCarryEachSocketsRowAfterItsColumnCycles) {
    Build();
    const u32 ppb = e->m_PagesPerBlock;
    u32 dieBlk[4] = {1, 0x203, 0x1FF, 0x7FF};
    // Rows: 1 x 64 + 5 = 0x45, 0x80C5, 0x7FC5, 0x1FFC5.
    const AddrCase cases[] = {
        {0, {0, 0xC5C5C545, 0xFF7F8000, 0x01000000, 0}},
        {1, {0, 0xC5C5C545, 0xFF7F8000, 0x01000000, 0}},
        {2, {0, 0, 0xC5C5C545, 0xFF7F8000, 0x01000000}},
        {7, {0, 0, 0xC5C5C545, 0xFF7F8000, 0x01000000}},
        {8, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}}, // no such style: nothing written
    };
    ASSERT_EQ(ppb, 64u);
    for (const AddrCase& c : cases) {
        e->m_AleStyle = c.aleStyle;
        u32 addr[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        e->GenerateDevAddr(dieBlk, 5, addr);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(addr[k], c.words[k]) << "style " << c.aleStyle << " word " << k;
    }
}

// ---- The families with the machine ----

struct FamilyCase {
    const char* name;
    u16 version;
    u8 revision;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class SMFamilyTest : public SMRoadTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(SMFamilyTest, ProgramsAndVerifiesEverySocketAtItsOwnBlock) {
    Build(GetParam().version, GetParam().revision);
    s->shift[1] = 1;
    s->shift[3] = 2;
    BusTap& tap = rig.Tap(3);
    ose::debug_clear();
    EXPECT_EQ(Program(1, 3), 0u);
    EXPECT_TRUE(HasDebugLine("StdNand::Program_SM() blk 1 to 3 (paging end block is 3)"));
    ExpectProgrammed(1, 3);
    // The machine's cycles for the first page of socket index 3: block 3, row 0xC0.
    const Strings first = {"C80", "A00", "A00", "AC0", "A00", "A00"};
    const auto at = std::find(tap.cycles.begin(), tap.cycles.end(), "C80");
    ASSERT_NE(at, tap.cycles.end());
    EXPECT_EQ(Strings(at, at + 6), first);
    EXPECT_EQ(rig.prog->fpga().Counters().smPrograms, 3u * kPages);

    ose::debug_clear();
    EXPECT_EQ(Verify(1, 3), 0u);
    EXPECT_TRUE(HasDebugLine("StdNand::Verify_SM() blk 1 to 3 (paging end block is 3)"));
    EXPECT_EQ(Reports(), Strings{});
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(rig.device(i).Counters().sequenceErrors, 0u) << i;
        EXPECT_EQ(rig.device(i).Counters().commandsWhileBusy, 0u) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, SMFamilyTest,
                         ::testing::Values(FamilyCase{"F110Rev3", 0xF110, 3}, FamilyCase{"F116", 0xF116, 5},
                                           FamilyCase{"F117", 0xF117, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SMRoadTest, AWindowBeyondTheSchemesBlocksIsCutThereAndAnEmptyOneDoesNothing) {
    Build();
    s->progBlocks = 3;
    ose::debug_clear();
    EXPECT_EQ(Program(2, 4), 0u);
    EXPECT_TRUE(HasDebugLine("StdNand::Program_SM() blk 2 to 2 (paging end block is 5)"));
    EXPECT_TRUE(rig.device(0).PageHeld(2, 63));
    EXPECT_FALSE(rig.device(0).PageHeld(3, 0));
    const u64 programs = rig.prog->fpga().Counters().smPrograms;
    EXPECT_EQ(Program(3, 2), 0u);
    EXPECT_EQ(rig.prog->fpga().Counters().smPrograms, programs);
}

// ---- How much of a block is verified and blank-checked ----

struct LevelCase {
    u8 step;
    u32 pages;
};

TEST_F(SMRoadTest, VerifyLevelKeepsTheFirstPartOfEveryBlock) {
    const LevelCase cases[] = {{1, 64}, {2, 32}, {4, 16}, {10, 6}};
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(int(c.step));
        Build();
        e->m_VerifyStep = c.step;
        Preset(1);
        Preset(2);
        // A bad bit on the last page looked at, and on the first one left out.
        Flip(1, 1, c.pages - 1, 40, 3);
        if (c.pages < kPages)
            Flip(2, 2, c.pages, 40, 3);
        ose::debug_clear();
        EXPECT_EQ(Verify(1, 2), 0u);
        std::set<u32> want;
        for (u32 p = 0; p < c.pages; ++p)
            want.insert(p);
        EXPECT_EQ(PagesAsked(1), want);
        EXPECT_EQ(PagesAsked(2), want);
        char line[80];
        std::snprintf(line, sizeof line, "StdNand::Verify_SM() - Verifying %u device pages per device block",
                      unsigned(c.pages));
        EXPECT_EQ(HasDebugLine(line), c.pages != kPages);
        char report[48];
        std::snprintf(report, sizeof report, "5:0x2:0x%X", unsigned(1u << 12 | (c.pages - 1)));
        EXPECT_EQ(Places(), Strings{report});

        // Blank check: a programmed page is found only inside the part looked at.
        rig.Release();
        Build();
        e->m_VerifyStep = c.step;
        rig.device(0).PresetPage(4, c.pages - 1, std::vector<u16>(kPageBytes, 0x00));
        if (c.pages < kPages)
            rig.device(1).PresetPage(5, c.pages, std::vector<u16>(kPageBytes, 0x00));
        ose::debug_clear();
        EXPECT_EQ(e->BlankCheck_SM(), 0u);
        std::snprintf(report, sizeof report, "1:0x1:0x%X:0xFFFF", unsigned(4u << 12 | (c.pages - 1)));
        EXPECT_EQ(Reports(), Strings{report});
        std::snprintf(line, sizeof line,
                      "StdNand::BlankCheck_SM() - Checking %u device pages per device block",
                      unsigned(c.pages));
        EXPECT_EQ(HasDebugLine(line), c.pages != kPages);
        std::snprintf(line, sizeof line, "BlankCheck fail, blk 4, page %u", unsigned(c.pages - 1));
        EXPECT_TRUE(HasDebugLine(line));
        rig.Release();
    }
}

// ---- Verify while programming ----

struct AfterProgCase {
    const char* name;
    bool afterProg;
    u32 curOp;
    bool verified;
};

TEST_F(SMRoadTest, VerifyAfterProgrammingSkipsOnlyTheVerifyThatFollowsProgramming) {
    const AfterProgCase cases[] = {
        {"on, after programming", true, 10, false},
        {"on, verify on its own", true, 5, true},
        {"off, after programming", false, 10, true},
    };
    for (const AfterProgCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        e->m_bVerifyAfterProg = c.afterProg;
        rig.host().SetCurOperation(c.curOp);
        Preset(1);
        Flip(0, 1, 7, 0, 0);
        ose::debug_clear();
        ImagePageInfo info = Window(1, 1);
        EXPECT_EQ(e->Verify(info), 0u);
        EXPECT_EQ(HasDebugLine("Verify After Programming - Skip separate Verify"), !c.verified);
        EXPECT_EQ(PagesAsked(1).size(), c.verified ? kPages : 0u);
        EXPECT_EQ(Reports().size(), c.verified ? 1u : 0u);
        rig.Release();
    }
}

TEST_F(SMRoadTest, VerifyAfterProgrammingMakesAPageThatReadsBackWrongAProgramFailure) {
    Build();
    e->m_bVerifyAfterProg = true;
    Flip(3, 1, 5, 100, 2);
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(Program(1, 2), 6u);
    // Collected when page 6 starts, and reported under it; page 6 still went out.
    EXPECT_EQ(Reports(), Strings{"3:0x88:0x1006:0xC0"});
    EXPECT_TRUE(rig.device(0).PageHeld(1, 6));
    EXPECT_FALSE(rig.device(0).PageHeld(1, 7));
}

// ---- Where program failures are reported ----

// The machine names a socket whose program failed in both nibbles of its result.
struct ProgramFailCase {
    const char* name;
    std::set<u32> perSocket;
    u32 page;   // where socket index 2's device fails in block 1
    u32 report; // the address word reported
    u32 mask;
};

void PrintTo(const ProgramFailCase& c, std::ostream* os) {
    *os << c.name;
}

class SMProgramFailTest : public SMRoadTest, public ::testing::WithParamInterface<ProgramFailCase> {};

TEST_P(SMProgramFailTest, IsReportedOnceAndTheOtherSocketsFinish) {
    const ProgramFailCase& c = GetParam();
    Build();
    s->perSocket = c.perSocket;
    rig.device(2).Faults().programFailures.push_back({1, c.page, 0});
    EXPECT_EQ(Program(1, 2), 0u);
    char want[48];
    std::snprintf(want, sizeof want, "3:0x%X:0x%X:0xC0", unsigned(c.mask), c.report);
    EXPECT_EQ(Reports(), Strings{want});
    ExpectProgrammed(1, 2, {0, 1, 3});
    EXPECT_FALSE(rig.device(2).PageHeld(1, c.page));

    // The host answering 0 ends the pass with 6 after that page.
    Build();
    s->perSocket = c.perSocket;
    rig.device(2).Faults().programFailures.push_back({1, c.page, 0});
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(Program(1, 2), 6u);
    EXPECT_FALSE(rig.device(0).PageHeld(2, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SMProgramFailTest,
    ::testing::Values(ProgramFailCase{"SharedMidBlock", {}, 5, 1u << 12 | 6, 0x44},
                      ProgramFailCase{"SharedLastPageIsNamedPagePpb", {}, 63, 1u << 12 | 64, 0x44},
                      ProgramFailCase{"SharedAfterAPerSocketPage", {4}, 5, 1u << 12 | 6, 0x44},
                      // A per-socket page gets its status read at once, at its own address.
                      ProgramFailCase{"PerSocketPage", {3, 4}, 3, 1u << 12 | 3, 0x4},
                      ProgramFailCase{"PerSocketLastPage", {63}, 63, 1u << 12 | 63, 0x4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A block mixing shared and per-socket pages ----

TEST_F(SMRoadTest, ABlockMixingSharedAndPerSocketPagesCollectsEverySharedResult) {
    Build();
    for (u32 p = 1; p < kPages; p += 2)
        s->perSocket.insert(p);
    EXPECT_EQ(Program(1, 2), 0u);
    EXPECT_EQ(Reports(), Strings{});
    ExpectProgrammed(1, 2);
    // Only the shared pages went through the machine.
    EXPECT_EQ(rig.prog->fpga().Counters().smPrograms, 2u * kPages / 2);

    EXPECT_EQ(Verify(1, 2), 0u);
    EXPECT_EQ(Reports(), Strings{});
    // A shared page after a per-socket one, a per-socket page (every bad word at its own
    // address), and the last shared page of the block, collected when the last page
    // (per-socket) starts.
    Flip(1, 1, 4, 9, 0);
    Flip(2, 1, 7, 10, 1);
    Flip(2, 1, 7, 12, 1);
    Flip(0, 2, 62, 2000, 5);
    EXPECT_EQ(Verify(1, 2), 0u);
    EXPECT_EQ(Places(), (Strings{"5:0x2:0x1004", "5:0x4:0x1011", "5:0x4:0x1013", "5:0x1:0x203E"}));
}

TEST_F(SMRoadTest, PerSocketPagesAreReadBackWhenTheMachineVerifiesWhileProgramming) {
    Build();
    s->perSocket = {3};
    e->m_bVerifyAfterProg = true;
    Flip(1, 1, 3, 17, 4);
    EXPECT_EQ(Program(1, 1), 0u);
    EXPECT_EQ(Reports(), Strings{"5:0x2:0x1014:0x0"});
    rig.Release();

    Build();
    s->perSocket = {3};
    e->m_bVerifyAfterProg = true;
    Flip(1, 1, 3, 17, 4);
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(Program(1, 1), 6u);
}

// ---- Timeouts and the machine's failure codes ----

TEST_F(SMRoadTest, ASocketTheMachineTimedOutStaysFailedWhateverItsBitErrors) {
    rig.settings.fpga.smFaults.timeoutSockets = 0x2;
    Build();
    e->m_ErrBitsPerPage = 100;
    s->pageAllowance = 100;
    Preset(1);
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(Verify(1, 1), 11u);
    EXPECT_EQ(Places(), Strings{"5:0x22:0x1000"});

    // Programming: the same socket in both nibbles, under the page after.
    rig.Release();
    rig.settings.fpga.smFaults.timeoutSockets = 0x2;
    Build();
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(Program(1, 1), 6u);
    EXPECT_EQ(Reports(), Strings{"3:0x22:0x1001:0xC0"});
}

TEST_F(SMRoadTest, AMachineThatNeverFinishesFailsEverySocket) {
    rig.settings.fpga.smFaults.hangs = true;
    Build();
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(Program(1, 1), 6u);
    EXPECT_EQ(Reports(), Strings{"3:0xFF:0x1001:0xC0"});
    EXPECT_TRUE(HasDebugLine("ProgData_GetResult: SM timeout"));
}

TEST_F(SMRoadTest, ACompareResultAboveAByteEndsTheVerifyWithError32) {
    rig.settings.fpga.smFaults.compareResultExtra = 0x100;
    Build();
    Preset(1);
    const auto r = RaisedBy([&] { Verify(1, 1); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 32u);
    EXPECT_EQ(r->message, "VerData_GetResult: invalid SM_COMP_Q_REG");
}

TEST_F(SMRoadTest, AnUnwrittenPageFailsTheBlankCheckWithResult3) {
    Build();
    rig.device(3).PresetPage(2, 7, std::vector<u16>(kPageBytes, 0xFE));
    rig.host().SetMisComparePolicy(Policy::FailStep);
    EXPECT_EQ(e->BlankCheck_SM(), 3u);
    EXPECT_EQ(Reports(), Strings{"1:0x8:0x2007:0xFFFF"});
}

TEST_F(SMRoadTest, ARefusedBlankCheckPageBufferIsError553) {
    Build();
    rig.host().Memory().FailMallocCall(rig.host().Memory().MallocCalls() + 1);
    const auto r = RaisedBy([&] { e->BlankCheck_SM(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->message, "No Enough Memory!");
}

// ---- Bit-error budgets through the machine's counts ----

TEST_F(SMRoadTest, TheDeviceBudgetRunsOutAcrossPagesAndBlocks) {
    Build(0xF110, 3); // no records: the counts register alone
    e->m_ErrBitsPerPage = 4;
    for (int& left : e->m_pErrorBitsAllowLeftPerChip)
        left = 3;
    Preset(1);
    Preset(2);
    Flip(1, 1, 2, 30, 0);
    Flip(1, 1, 2, 31, 0);
    Flip(1, 2, 3, 30, 0);
    Flip(1, 2, 3, 31, 0);
    EXPECT_EQ(Verify(1, 2), 0u);
    EXPECT_EQ(Places(), Strings{"5:0x2:0x2003"});
    EXPECT_EQ(
        rig.Events(),
        Strings{"Verify blk 2 page 3 - fail Skt3 (2 bit-errors) - m_pErrorBitsAllowLeftPerChip left #1\n"});
    EXPECT_EQ(e->m_pErrorBitsAllowLeftPerChip[1], -1);
    EXPECT_EQ(e->m_pErrorBitsAllowLeftPerChip[0], 3);
}

TEST_F(SMRoadTest, TheSchemesBlockBudgetIsChargedPageByPageAndReloadedPerBlock) {
    Build();
    e->m_ErrBitsPerPage = 4;
    s->blockBudget = 3;
    Preset(1);
    Preset(2);
    for (u32 blk : {1u, 2u})
        for (u32 col : {30u, 31u})
            Flip(0, blk, 2, col, 6);
    Flip(0, 1, 3, 500, 1);
    Flip(0, 1, 3, 501, 1);
    EXPECT_EQ(Verify(1, 2), 0u);
    EXPECT_EQ(Places(), Strings{"5:0x1:0x1003"});
    EXPECT_EQ(
        rig.Events(),
        (Strings{"Verify blk 1 page 3 - fail Skt4 (2 bit-errors) - m_pdwErrorBitsAllowLeftInBlock left #1\n",
                 "Verify blk 1 page 3 - fail Skt4 (2 bit-errors, only 1 bit-errors left allowed in this "
                 "block)\n"}));
}

struct SectorCase {
    u8 structure;
    u32 column;
    u32 sector;
};

TEST_F(SMRoadTest, ThePerSectorLimitFailsASocketThroughTheBitErrorRecords) {
    const SectorCase cases[] = {
        {0, 600, 1},  // 528-byte sectors
        {1, 600, 1},  // 512 main bytes
        {0, 2068, 3}, // 528-byte sectors run on into the spare area
        {1, 2068, 1}, // the spare area's second 16 bytes
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.structure) + " " + std::to_string(c.column));
        Build(0xF117, 1);
        e->m_ErrBitsPerPage = 8;
        e->m_pNandAPI->m_ErrBitsPerSector = 1;
        e->m_pNandAPI->m_bySectorStructure = c.structure;
        Preset(1);
        Flip(2, 1, 5, c.column, 0);
        Flip(2, 1, 5, c.column, 7);
        EXPECT_EQ(Verify(1, 1), 0u);
        char line[120];
        std::snprintf(line, sizeof line,
                      "Verify blk 1 page 5 sector %u - fail Skt2 (2 bit-errors)- ErrBitsAllowedPerSector 1\n",
                      unsigned(c.sector));
        EXPECT_EQ(rig.Events(), Strings{line});
        EXPECT_EQ(Places(), Strings{"5:0x4:0x1005"});
        rig.Release();
    }
}

} // namespace
