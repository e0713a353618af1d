// The program job step on the simulated programmer: the cycles of a page, shared and
// per-socket page data, which sockets take part in a page, the failure reports and
// their addresses, the window and the host's selection, stopping, pages the image
// leaves erased, the check that the image puts no bad-block mark into a good block,
// and the first program's flag.
#include "support/EngineRig.h"
#include "support/ProgramTestScheme.h"

#include "ByteOrder.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::EngineRig;
using enginetest::RaisedBy;
using programtest::ProgramTestScheme;
using Strings = std::vector<std::string>;
using Bytes = std::vector<u8>;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kPages = 64;

// A small page organisation keeps whole-page cases quick: 64 + 8 bytes.
constexpr u32 kTinyMain = 64;
constexpr u32 kTinySpare = 8;

std::string Cycle(char kind, unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%c%02X", kind, v);
    return b;
}

void Append(Strings& to, const Strings& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// What a device sees of one ResetDie: reset, its wait, and the read of block 0 page 0.
const Strings kResetCycles = {"CFF", "C70", "C70", "C00", "A00", "A00", "A00", "A00", "A00", "C70", "C00"};

// The host's window over image blocks first .. first + count - 1. Every byte differs
// with its block, page and position; spare byte 0, where this device's factory mark
// sits, is left erased.
class Window {
public:
    Window(u32 first, u32 count, u32 mainBytes, u32 spareBytes)
        : m_first(first), m_main(mainBytes), m_pageBytes(mainBytes + spareBytes),
          m_bytes(std::size_t(count) * kPages * m_pageBytes) {
        for (u32 b = 0; b < count; ++b)
            for (u32 p = 0; p < kPages; ++p)
                for (u32 k = 0; k < m_pageBytes; ++k)
                    Page(first + b, p)[k] =
                        k == m_main ? 0xFF : u8(7 * (first + b) + 13 * p + 3 * k + (k >> 8));
        info.beg_data_p = m_bytes.data();
        info.end_data_p = m_bytes.data() + m_bytes.size() - 1;
        info.beg_addr = first * kPages * m_pageBytes;
        info.beg_sector = first;
        info.num_sectors = count;
        info.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    u8* Page(u32 blk, u32 page) {
        return m_bytes.data() + (std::size_t(blk - m_first) * kPages + page) * m_pageBytes;
    }
    // What a device holds after the page's first n bytes were programmed.
    Bytes Programmed(u32 blk, u32 page, u32 n) {
        Bytes b(m_pageBytes, 0xFF);
        std::copy_n(Page(blk, page), std::min(n, m_pageBytes), b.begin());
        return b;
    }
    void Erase(u32 blk, u32 page) { std::fill_n(Page(blk, page), m_pageBytes, 0xFF); }
    // The same image with other bytes, for a socket of its own.
    Bytes Variant(u8 salt) const {
        Bytes v = m_bytes;
        for (std::size_t k = 0; k < v.size(); ++k)
            if (k % m_pageBytes != m_main)
                v[k] ^= salt;
        return v;
    }
    u32 MarkByte() const { return m_main; }

    ImagePageInfo info{};

private:
    u32 m_first, m_main, m_pageBytes;
    Bytes m_bytes;
};

class ProgramTest : public ::testing::Test {
protected:
    // The engine on a device of the given size, powered, with the test scheme; not the
    // first program after power-up and no marks asked for, unless a case says so.
    void Build(u32 blocks = 16, bool tiny = true) {
        enginetest::SmallDevice(rig, blocks);
        if (tiny) {
            rig.params.main_bytes = kTinyMain;
            rig.params.spare_bytes = kTinySpare;
            for (auto& s : rig.settings.sockets)
                for (auto& d : s.dies) {
                    d.device.geometry.mainWords = kTinyMain;
                    d.device.geometry.spareWords = kTinySpare;
                }
        }
        rig.Build();
        rig.Power();
        scheme = programtest::Install(rig);
        scheme->progBlocks = blocks;
        scheme->readBlocks = blocks;
        e = rig.e;
        e->m_MarkBadResult = 2;
        e->m_FirstStepFlags = 0;
        main = e->m_MainWords;
        spare = e->m_SpareWords;
    }

    // The free-page records Initialize takes when either option is on.
    void FreePageRecords(bool skipFree, bool skipLast) {
        e->m_bSkipFreePages = skipFree;
        e->m_bSkipLastFreeSpace = skipLast;
        const u32 statusBytes = (e->m_AreaBlocks * e->m_PagesPerBlock + 7) / 8;
        e->m_pPageFreeStatus = static_cast<u8*>(rig.host().Malloc(statusBytes));
        std::fill_n(e->m_pPageFreeStatus, statusBytes, 0);
        e->m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(rig.host().Malloc(e->m_AreaBlocks * 2));
        std::fill_n(e->m_pBlockLastFreeSpaceBgnPage, e->m_AreaBlocks, 0xFFFF);
    }

    std::unique_ptr<Window> MakeWindow(u32 first, u32 count) {
        return std::make_unique<Window>(first, count, main, spare);
    }

    EngineRig rig;
    ProgramTestScheme* scheme = nullptr;
    StdNand* e = nullptr;
    u32 main = 0, spare = 0;
};

std::size_t DebugCount(const std::string& line) {
    const auto lines = ose::debug_lines();
    return std::size_t(std::count(lines.begin(), lines.end(), line));
}

// ---- The cycles of a page ----

struct CycleCase {
    const char* name;
    bool waitEachPage;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.name;
}

class PageCycleTest : public ProgramTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(PageCycleTest, CommandAddressDataConfirmAndTheStatus) {
    if (GetParam().waitEachPage)
        rig.parms.dev_flags |= DEVF_WAIT_EACH_PAGE;
    Build(16, false);
    scheme->wordsPerPage = 3;
    scheme->shift[3] = 5;
    auto w = MakeWindow(2, 1);
    auto& tap1 = rig.Tap(1);
    auto& tap3 = rig.Tap(3);
    EXPECT_EQ(e->Program(w->info), 0u);

    // The step's reset and the pass's; then per page the status of the page before,
    // the ready wait, 0x80, two column and three row cycles, the data and 0x10; at the
    // end the last page's status and the two resets again.
    auto expected = [&](u32 blk) {
        Strings want = kResetCycles;
        Append(want, kResetCycles);
        for (u32 p = 0; p < kPages; ++p) {
            const u32 row = blk * kPages + p;
            Append(want, {"C70", "C70", "C80", "A00", "A00", Cycle('A', row & 0xFF),
                          Cycle('A', (row >> 8) & 0xFF), Cycle('A', row >> 16)});
            for (u32 k = 0; k < 3; ++k)
                want.push_back(Cycle('W', w->Page(2, p)[k]));
            want.push_back("C10");
            if (GetParam().waitEachPage)
                want.push_back("C70");
        }
        want.push_back("C70");
        Append(want, kResetCycles);
        Append(want, kResetCycles);
        return want;
    };
    EXPECT_EQ(tap1.Written(), expected(2));
    EXPECT_EQ(tap3.Written(), expected(7)); // the scheme puts socket 3 five blocks on
    for (u32 p = 0; p < kPages; ++p) {
        EXPECT_EQ(rig.device(1).ReadPageBytes(2, p), w->Programmed(2, p, 3)) << p;
        EXPECT_EQ(rig.device(3).ReadPageBytes(7, p), w->Programmed(2, p, 3)) << p;
    }
    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_TRUE(e->m_bProgramPassDone);
}

INSTANTIATE_TEST_SUITE_P(Orders, PageCycleTest,
                         ::testing::Values(CycleCase{"StatusOnePageLate", false},
                                           CycleCase{"StatusAfterEachPage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, StatusWaitComparesReadyProtectAndPass) {
    Build();
    rig.host().SetMisComparePolicy(Policy::Continue);
    // A write-protected device shows ready but not bit 7: that socket fails.
    rig.device(2).SetWriteProtect(true);
    u32 dieBlk[4] = {3, 3, 3, 3};
    e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(e->GetProgResult(3, dieBlk, 9), 0u);
    EXPECT_EQ(rig.Failures(), Strings{"3:0x4:0x3009:0xC0"});
    EXPECT_EQ(platform::Read16(rig.host().CompareValuePortGet()), 0xC0);
    EXPECT_EQ(platform::Read16(rig.host().CompareMaskPortGet()), 0xFF3E);
    EXPECT_EQ(DebugCount("Program fail, log_blk 3, page 9"), 1u);

    // The fail bit of a page program, and the pause before the first status read.
    rig.device(2).SetWriteProtect(false);
    rig.device(0).Faults().programFailures.push_back({4, 0, 0});
    u32 four[4] = {4, 4, 4, 4};
    ASSERT_EQ(e->BlkAddSet(0x80, false, 4, four, 0, 750, false), 0u);
    e->CommandWrite(0x10);
    e->m_uSdelayBusyPoll = 50;
    const u64 rounds = platform::SpinRounds();
    EXPECT_EQ(e->ProgStatusCheck(), 0u);
    EXPECT_EQ(platform::SpinRounds() - rounds, 750u * 10) << "no delay, every poll paused";
    EXPECT_EQ(rig.Failures().back(), "3:0x1:0x0:0xC0");
}

TEST_F(ProgramTest, StatusCommandBeforeEveryFurtherPoll) {
    rig.parms.alg_flags |= ALGF_STATUS_CMD;
    rig.parms.prog_timeout = 3;
    Build();
    rig.host().SetMisComparePolicy(Policy::Continue);
    rig.device(0).Faults().neverReady = true;
    auto& tap = rig.Tap(0);
    u32 dieBlk[4] = {0, 0, 0, 0};
    e->ChipEnable(PIN_LEVEL_LOW);
    e->m_uSdelayBusyPoll = 50;
    const u64 rounds = platform::SpinRounds();
    EXPECT_EQ(e->GetProgResult(1, dieBlk, 2), 0u);
    EXPECT_EQ(platform::SpinRounds() - rounds, 50u * 10 + 3 * 10);
    EXPECT_EQ(tap.cycles, (Strings{"C70", "R", "C70", "R", "C70", "R", "C70"}));
    EXPECT_EQ(rig.Failures(), Strings{"3:0x1:0x1002:0xC0"});
}

// A page of one byte-wide buffer goes out with the processor's external interrupts
// masked when the device asks for it.
TEST_F(ProgramTest, LargePageXMasksInterruptsAroundEachSharedPage) {
    rig.parms.dev_flags |= DEVF_LARGE_PAGE_X;
    Build();
    auto w = MakeWindow(1, 1);
    const u64 masked = platform::ExternalInterruptMaskCount();
    EXPECT_EQ(e->Program(w->info), 0u);
    EXPECT_EQ(platform::ExternalInterruptMaskCount() - masked, u64(kPages));
    EXPECT_TRUE(platform::ExternalInterruptsEnabled());
    EXPECT_EQ(rig.device(0).ReadPageBytes(1, 7), w->Programmed(1, 7, main + spare));
}

// ---- Page data ----

TEST_F(ProgramTest, SharedAndPerSocketDataReachTheirBlocks) {
    for (auto mode : {BadBlockMgr::DATA_MODE_SHARED, BadBlockMgr::DATA_MODE_PER_DUT}) {
        SCOPED_TRACE(mode);
        Build(16, false);
        for (int i = 0; i < 4; ++i)
            scheme->shift[i] = u32(i);
        scheme->dataMode = mode;
        auto w = MakeWindow(3, 1);
        std::array<Bytes, 4> own;
        for (int i = 0; i < 4; ++i) {
            own[i] = w->Variant(u8(0x11 * (i + 1)));
            if (mode == BadBlockMgr::DATA_MODE_PER_DUT)
                scheme->socketImages[i] = &own[i];
        }
        const u16 laneEnable = platform::Read16(e->m_pNandAPI->m_pLaneEnableReg);
        EXPECT_EQ(e->Program(w->info), 0u);
        for (unsigned s = 0; s < 4; ++s)
            for (u32 p = 0; p < kPages; ++p) {
                Bytes want = w->Programmed(3, p, main + spare);
                if (mode == BadBlockMgr::DATA_MODE_PER_DUT)
                    want.assign(own[s].begin() + long(p) * (main + spare),
                                own[s].begin() + long(p + 1) * (main + spare));
                ASSERT_EQ(rig.device(s).ReadPageBytes(3 + s, p), want) << s << "/" << p;
            }
        EXPECT_EQ(platform::Read16(e->m_pNandAPI->m_pLaneEnableReg), laneEnable);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(platform::Read16(e->m_pNandAPI->m_pLaneReg[i]), 0);
        EXPECT_TRUE(rig.host().MisCompares().empty());
    }
}

struct NullCase {
    const char* name;
    BadBlockMgr::DATA_MODE_E mode;
    std::array<bool, 4> nullAtPage5;
    u8 outBefore;     // sockets the host took out of the run before the step
    u8 programmed5;   // sockets whose page 5 is programmed
    bool switchedOff; // the engine switched the sockets without data off for the page
};

const NullCase kNulls[] = {
    {"PerSocketOneNull", BadBlockMgr::DATA_MODE_PER_DUT, {false, false, true, false}, 0, 0xB, true},
    {"PerSocketAllNull", BadBlockMgr::DATA_MODE_PER_DUT, {true, true, true, true}, 0, 0x0, false},
    {"PerSocketNullOnlyWhereOutOfRun",
     BadBlockMgr::DATA_MODE_PER_DUT,
     {true, false, false, false},
     0x1,
     0xE,
     false},
    {"SharedFirstNull", BadBlockMgr::DATA_MODE_SHARED, {true, false, false, false}, 0, 0x0, false},
    // One buffer for all: only the first pointer counts.
    {"SharedOthersNull", BadBlockMgr::DATA_MODE_SHARED, {false, true, true, true}, 0, 0xF, false},
};

void PrintTo(const NullCase& c, std::ostream* os) {
    *os << c.name;
}

class NullEntryTest : public ProgramTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullEntryTest, OnlySocketsWithDataTakeThePage) {
    const NullCase& c = GetParam();
    Build();
    scheme->dataMode = c.mode;
    scheme->withoutData = [&](u32, u32 page, int s) { return page == 5 && c.nullAtPage5[s]; };
    for (int i = 0; i < 4; ++i)
        if (c.outBefore & (1u << i))
            rig.host().DutStateSet(DUT_STATE_DISABLED, sim::Host::HostSocketOfIndex(unsigned(i)));
    const std::size_t dutCalls = rig.host().DutStateCalls().size();
    auto w = MakeWindow(1, 1);
    auto& tap = rig.Tap(3);
    EXPECT_EQ(e->Program(w->info), 0u);

    for (unsigned s = 0; s < 4; ++s) {
        const bool inRun = !(c.outBefore & (1u << s));
        EXPECT_EQ(rig.device(s).ProgramCount(1, 5), (c.programmed5 >> s) & 1u) << s;
        for (u32 p : {4u, 6u})
            EXPECT_EQ(rig.device(s).ProgramCount(1, p), inRun ? 1u : 0u) << s << "/" << p;
        if (inRun && (c.programmed5 >> s & 1u)) {
            EXPECT_EQ(rig.device(s).ReadPageBytes(1, 5), w->Programmed(1, 5, main + spare)) << s;
        }
    }
    // Off for the page through the host's socket numbers, and back on.
    Strings calls;
    for (std::size_t k = dutCalls; k < rig.host().DutStateCalls().size(); ++k) {
        const auto& d = rig.host().DutStateCalls()[k];
        calls.push_back(std::to_string(u32(d.state)) + "@" + std::to_string(d.hostSocket));
    }
    EXPECT_EQ(calls, c.switchedOff ? (Strings{"4@2", "1@2"}) : Strings{});
    EXPECT_EQ(e->m_DisabledDutMask, 0u);
    EXPECT_EQ(rig.host().ActiveMask(), u8(0xF & ~c.outBefore));
    // A page no socket takes sends nothing at all: socket 3 is in every case's run.
    const Strings written = tap.Written();
    EXPECT_EQ(std::count(written.begin(), written.end(), "C80"), c.programmed5 ? 64 : 63);
}

INSTANTIATE_TEST_SUITE_P(Cases, NullEntryTest, ::testing::ValuesIn(kNulls),
                         [](const auto& info) { return std::string(info.param.name); });

// In one shared buffer only the first pointer is defined: a different buffer behind
// another entry, with a mark in it, is neither checked nor programmed.
TEST_F(ProgramTest, SharedModeUsesTheFirstBufferOnly) {
    Build();
    auto w = MakeWindow(1, 1);
    Bytes other = w->Variant(0x5A);
    other[w->MarkByte()] = 0x00; // page 0 of the other buffer carries a mark
    scheme->socketImages[3] = &other;
    EXPECT_EQ(e->Program(w->info), 0u);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).ReadPageBytes(1, 0), w->Programmed(1, 0, main + spare)) << s;
}

// Another mode sends the command, address and confirm of the page, but no data.
TEST_F(ProgramTest, OtherDataModeSendsNoData) {
    Build();
    scheme->dataMode = BadBlockMgr::DATA_MODE_E(2);
    scheme->wordsPerPage = 5;
    auto w = MakeWindow(1, 1);
    auto& tap = rig.Tap(0);
    EXPECT_EQ(e->Program(w->info), 0u);
    const Strings written = tap.Written();
    EXPECT_EQ(std::count(written.begin(), written.end(), "C80"), 64);
    EXPECT_EQ(std::count(written.begin(), written.end(), "C10"), 64);
    EXPECT_EQ(std::count_if(written.begin(), written.end(), [](const std::string& c) { return c[0] == 'W'; }),
              0);
}

// ---- Failures ----

struct FailCase {
    const char* name;
    u32 devFlags;
    u32 first, count;
    std::vector<u32> deselected;
    u32 failBlock, failPage; // on socket index 2
    Policy policy;
    u32 result;
    Strings failures;
    u32 startedAfterReport; // pages of the failing block the others still get (64 = all)
};

const FailCase kFails[] = {
    // The status is read when the next page is about to start: that page is named.
    {"PageAboutToStart", 0, 1, 1, {}, 1, 5, Policy::ContinueAndTakeOut, 0, {"3:0x4:0x1006:0xC0"}, 64},
    {"NextSelectedBlocksFirstPage",
     0,
     1,
     3,
     {2},
     1,
     63,
     Policy::ContinueAndTakeOut,
     0,
     {"3:0x4:0x3000:0xC0"},
     64},
    {"AfterThePassesLastPage", 0, 1, 2, {}, 2, 63, Policy::ContinueAndTakeOut, 0, {"3:0x4:0x0:0xC0"}, 64},
    {"WaitEachPageNamesTheFailingPage",
     DEVF_WAIT_EACH_PAGE,
     1,
     1,
     {},
     1,
     5,
     Policy::ContinueAndTakeOut,
     0,
     {"3:0x4:0x1005:0xC0"},
     64},
    {"HostAnswersZero", 0, 1, 2, {}, 1, 5, Policy::FailStep, 6, {"3:0x4:0x1006:0xC0"}, 6},
    {"HostAnswersZeroWaitingEachPage",
     DEVF_WAIT_EACH_PAGE,
     1,
     2,
     {},
     1,
     5,
     Policy::FailStep,
     6,
     {"3:0x4:0x1005:0xC0"},
     6},
    {"HostAnswersZeroAfterThePass", 0, 1, 1, {}, 1, 63, Policy::FailStep, 6, {"3:0x4:0x0:0xC0"}, 64},
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramFailureTest : public ProgramTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ProgramFailureTest, ReportsTheSocketWithThePageBeingStarted) {
    const FailCase& c = GetParam();
    rig.parms.dev_flags |= c.devFlags;
    rig.settings.sockets[2].dies[0].device.faults.programFailures.push_back({c.failBlock, c.failPage, 0});
    Build();
    rig.host().SetMisComparePolicy(c.policy);
    for (u32 b : c.deselected)
        rig.host().Selection().Preset(SELECT_MAP_PROGRAM, b, false);
    auto w = MakeWindow(c.first, c.count);
    EXPECT_EQ(e->Program(w->info), c.result);
    EXPECT_EQ(rig.Failures(), c.failures);
    EXPECT_EQ(e->m_bProgramPassDone, c.result == 0);

    // The other sockets hold every page up to where the step ended, byte for byte.
    for (unsigned s : {0u, 1u, 3u})
        for (u32 b = c.first; b < c.first + c.count; ++b) {
            const bool selected =
                std::find(c.deselected.begin(), c.deselected.end(), b) == c.deselected.end();
            for (u32 p = 0; p < kPages; ++p) {
                const bool reached = b < c.failBlock || (b == c.failBlock && p < c.startedAfterReport) ||
                                     (b > c.failBlock && c.result == 0);
                if (selected && reached)
                    ASSERT_EQ(rig.device(s).ReadPageBytes(b, p), w->Programmed(b, p, main + spare))
                        << s << ": " << b << "/" << p;
                else
                    ASSERT_EQ(rig.device(s).ProgramCount(b, p), 0u) << s << ": " << b << "/" << p;
            }
        }
    // The failing socket got nothing after its failing page: the host took it out at
    // the report, or the step ended there.
    for (u32 b = c.first; b < c.first + c.count; ++b)
        for (u32 p = 0; p < kPages; ++p)
            if (b > c.failBlock || (b == c.failBlock && p > c.failPage)) {
                ASSERT_EQ(rig.device(2).ProgramCount(b, p), 0u) << b << "/" << p;
            }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFailureTest, ::testing::ValuesIn(kFails),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, StatusTimeoutNamesThePageAboutToStart) {
    Build();
    // Socket index 1 stops answering while block 1's last page programs.
    scheme->onPageData = [&](u32 blk, u32 page) {
        if (blk == 2 && page == 0)
            rig.device(1).Faults().neverReady = true;
    };
    auto w = MakeWindow(1, 2);
    const std::size_t lines = DebugCount("Program fail, log_blk 2, page 0");
    EXPECT_EQ(e->Program(w->info), 0u);
    EXPECT_EQ(rig.Failures(), Strings{"3:0x2:0x2000:0xC0"});
    EXPECT_EQ(DebugCount("Program fail, log_blk 2, page 0"), lines + 1);
    for (unsigned s = 0; s < 4; ++s)
        for (u32 p = 0; p < kPages; ++p) {
            EXPECT_EQ(rig.device(s).ProgramCount(1, p), 1u);
            EXPECT_EQ(rig.device(s).ProgramCount(2, p), s == 1 ? 0u : 1u) << s << "/" << p;
        }
}

TEST_F(ProgramTest, NoStatusPollsPassEveryWait) {
    rig.parms.prog_timeout = 0;
    rig.settings.sockets[2].dies[0].device.faults.programFailures.push_back({1, 5, 0});
    Build();
    rig.host().SetMisComparePolicy(Policy::FailStep);
    scheme->wordsPerPage = 2;
    auto w = MakeWindow(1, 1);
    auto& tap = rig.Tap(2);
    EXPECT_EQ(e->Program(w->info), 0u);
    EXPECT_TRUE(rig.host().MisCompares().empty());
    // Between the first program command and the pass's last status no status is read.
    const auto first = std::find(tap.cycles.begin(), tap.cycles.end(), "C80");
    const auto last = std::find(first, tap.cycles.end(), "CFF");
    EXPECT_EQ(std::count(first, last, "R"), 0);
    EXPECT_EQ(rig.device(2).ProgramCount(1, 63), 1u);
}

// A ready wait before the program command that runs out, answered 0 by the host, ends
// the block with 2; the pass makes it a program failure of the step.
TEST_F(ProgramTest, ReadyWaitBeforeTheCommandEndsTheBlock) {
    for (auto& s : rig.settings.sockets)
        s.dies[0].device.busyPolls.reset = 5;
    rig.parms.seq_flags |= SEQF_RESET_BEFORE_PROG;
    Build();
    e->m_reset_timeout = 1; // the reset before each page cannot get ready in time
    rig.host().SetMisComparePolicy(Policy::FailStep);
    auto w = MakeWindow(1, 1);
    u32 dieBlk[4] = {1, 1, 1, 1};
    e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(e->ProgramBlock_Std(w->info, 1, dieBlk), 2u);
    EXPECT_EQ(rig.Failures(), Strings{"6:0xF:0x0:0x0"});
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).ProgramCount(1, 0), 0u);

    // The pass's own reset is let through; the page's is not.
    rig.host().SetMisComparePolicy(Policy::Continue);
    scheme->onPageData = [&](u32, u32) { rig.host().SetMisComparePolicy(Policy::FailStep); };
    EXPECT_EQ(e->Program_Std(w->info), 6u);
    EXPECT_FALSE(e->m_bProgramPassDone);
}

// ---- Window, selection and stop ----

struct WindowCase {
    const char* name;
    u32 first, count, progBlocks, blockOffset;
    std::vector<u32> deselected; // sectors of the host's program map
    std::vector<u32> programmed;
    u32 blocksAsked; // stop requests asked, one per block walked
};

const WindowCase kWindows[] = {
    {"AllDeselected", 2, 3, 16, 0, {2, 3, 4}, {}, 3},
    {"EndsAtTheSchemesCount", 2, 10, 5, 0, {}, {2, 3, 4}, 3},
    {"DeselectedBlockSkipped", 1, 3, 16, 0, {2}, {1, 3}, 3},
    {"SelectionAsksWithTheBlockOffset", 1, 3, 16, 100, {3, 102}, {1, 3}, 3},
    {"NothingBelowTheCount", 6, 2, 5, 0, {}, {}, 0},
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramWindowTest : public ProgramTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ProgramWindowTest, ProgramsTheSelectedBlocksBelowTheSchemesCount) {
    const WindowCase& c = GetParam();
    rig.params.block_offset = c.blockOffset;
    Build();
    scheme->progBlocks = c.progBlocks;
    scheme->wordsPerPage = 2;
    for (u32 b : c.deselected)
        rig.host().Selection().Preset(SELECT_MAP_PROGRAM, b, false);
    auto w = MakeWindow(c.first, c.count);
    auto& tap = rig.Tap(0);
    const u64 asked = rig.host().SysEvtChkCalls();
    EXPECT_EQ(e->Program(w->info), 0u);

    std::set<u32> blocks;
    for (u32 row : rig.device(0).RowsHeld())
        blocks.insert(row / kPages);
    EXPECT_EQ(std::vector<u32>(blocks.begin(), blocks.end()), c.programmed);
    EXPECT_EQ(std::vector<int>(scheme->eccAsked.begin(), scheme->eccAsked.end()),
              std::vector<int>(c.programmed.begin(), c.programmed.end()));
    EXPECT_EQ(rig.host().SysEvtChkCalls() - asked, c.blocksAsked);
    // Even with nothing programmed the pass ends with the last status and a reset.
    Strings tail = {"C70"};
    Append(tail, kResetCycles);
    Append(tail, kResetCycles);
    const Strings written = tap.Written();
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(Strings(written.end() - long(tail.size()), written.end()), tail);
    EXPECT_TRUE(e->m_bProgramPassDone);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramWindowTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, StopRequestEndsThePassWithOne) {
    Build();
    scheme->wordsPerPage = 2;
    auto w = MakeWindow(1, 4);
    rig.host().StopAtCall(rig.host().SysEvtChkCalls() + 3);
    const u32 resets = rig.device(0).Counters().resets;
    EXPECT_EQ(e->Program(w->info), 1u);
    for (u32 b = 1; b <= 4; ++b)
        EXPECT_EQ(rig.device(0).ProgramCount(b, 0), b < 3 ? 1u : 0u) << b;
    // The step's reset, the pass's, and the pass's closing one; no closing reset of
    // the step after a stop.
    EXPECT_EQ(rig.device(0).Counters().resets - resets, 3u);
    EXPECT_FALSE(e->m_bProgramPassDone);
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

// A logical block whose sockets sit on different dies is programmed die by die, each
// socket at its block within its die.
TEST_F(ProgramTest, BlockOnTwoDiesIsProgrammedOnEach) {
    rig.parms.alg_flags |= 0x100 | SUBTRACT_STARTBLK;
    rig.dies = {NandDieInfo{0xDA, PIN_CE_ALT, 0, 7, {}}, NandDieInfo{0xDC, PIN_NAME_E(26), 8, 15, {}}};
    sim::DieSettings d0;
    d0.device.geometry.mainWords = kTinyMain;
    d0.device.geometry.spareWords = kTinySpare;
    d0.device.geometry.blocks = 8;
    sim::DieSettings d1 = d0;
    d1.device.id[1] = 0xDC;
    d1.cePin = 26;
    for (auto& s : rig.settings.sockets)
        s.dies = {d0, d1};
    rig.params.dev_blocks = 16;
    rig.params.area_blocks = 16;
    rig.params.main_bytes = kTinyMain;
    rig.params.spare_bytes = kTinySpare;
    rig.Build();
    rig.Power();
    scheme = programtest::Install(rig);
    scheme->progBlocks = 16;
    e = rig.e;
    e->m_MarkBadResult = 2;
    main = kTinyMain;
    spare = kTinySpare;
    scheme->shift[2] = 1;
    scheme->shift[3] = 2;
    auto w = MakeWindow(6, 1);
    EXPECT_EQ(e->Program(w->info), 0u);
    // Sockets 0 and 1 at block 6 of die 0, socket 2 at 7, socket 3 at block 0 of die 1.
    const std::array<std::pair<unsigned, u32>, 4> at = {{{0, 6}, {0, 6}, {0, 7}, {1, 0}}};
    for (unsigned s = 0; s < 4; ++s) {
        auto& dev = rig.prog->device(s, at[s].first);
        EXPECT_EQ(dev.ReadPageBytes(at[s].second, 9), w->Programmed(6, 9, main + spare)) << s;
        EXPECT_EQ(dev.PagesHeld(), kPages) << s;
        EXPECT_EQ(rig.prog->device(s, 1 - at[s].first).PagesHeld(), 0u) << s;
    }
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    EXPECT_EQ(e->m_DisabledDutMask, 0u);
}

// ---- Pages the image leaves erased ----

struct FreeCase {
    const char* name;
    bool skipFree, skipLast;
    std::vector<u32> freePages; // of block 2
    std::vector<u32> skipped;
    u16 lastFreeBegin; // the block's entry afterwards
};

std::vector<u32> Range(u32 from, u32 to) {
    std::vector<u32> r;
    for (u32 p = from; p <= to; ++p)
        r.push_back(p);
    return r;
}

std::vector<u32> Plus(std::vector<u32> a, const std::vector<u32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const FreeCase kFree[] = {
    {"SkipFreePages", true, false, {3, 10, 63}, {3, 10, 63}, 0xFFFF},
    {"SkipLastFreeSpace", false, true, Plus({10}, Range(40, 63)), Range(40, 63), 40},
    {"LastPageHoldsData", false, true, {10, 62}, {}, 0xFFFF},
    {"BothOptions", true, true, Plus({10}, Range(40, 63)), Plus({10}, Range(40, 63)), 40},
    {"WholeBlockErased", false, true, Range(0, 63), Range(0, 63), 0},
    {"OptionsOff", false, false, {3}, {}, 0xFFFF},
};

void PrintTo(const FreeCase& c, std::ostream* os) {
    *os << c.name;
}

class FreePageTest : public ProgramTest, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreePageTest, ErasedPagesAreNotSent) {
    const FreeCase& c = GetParam();
    Build();
    FreePageRecords(c.skipFree, c.skipLast);
    scheme->wordsPerPage = 16; // a page is erased when these 16 bytes are
    auto w = MakeWindow(2, 1);
    for (u32 p : c.freePages)
        w->Erase(2, p);
    EXPECT_EQ(e->Program(w->info), 0u);
    for (u32 p = 0; p < kPages; ++p) {
        const bool skipped = std::find(c.skipped.begin(), c.skipped.end(), p) != c.skipped.end();
        for (unsigned s = 0; s < 4; ++s)
            ASSERT_EQ(rig.device(s).ProgramCount(2, p), skipped ? 0u : 1u) << s << "/" << p;
    }
    EXPECT_EQ(e->m_pBlockLastFreeSpaceBgnPage[2], c.skipLast ? c.lastFreeBegin : 0xFFFF);
    EXPECT_EQ(StdNand::s_LastFreeCheckBlock, 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreePageTest, ::testing::ValuesIn(kFree),
                         [](const auto& info) { return std::string(info.param.name); });

// The analysis only moves upwards over the module's life: a later job that starts
// below the highest block analysed programs its erased pages.
TEST_F(ProgramTest, SecondJobBelowTheHighestAnalysedBlockProgramsErasedPages) {
    Build();
    FreePageRecords(true, false);
    scheme->wordsPerPage = 16;
    auto first = MakeWindow(4, 1);
    first->Erase(4, 3);
    EXPECT_EQ(e->Program(first->info), 0u);
    EXPECT_EQ(rig.device(0).ProgramCount(4, 3), 0u);

    auto second = MakeWindow(2, 2);
    second->Erase(2, 3);
    second->Erase(3, 3);
    EXPECT_EQ(e->Program(second->info), 0u);
    EXPECT_EQ(rig.device(0).ProgramCount(2, 3), 1u);
    EXPECT_EQ(rig.device(0).ProgramCount(3, 3), 1u);
    EXPECT_EQ(StdNand::s_LastFreeCheckBlock, 6u); // one further for every block below it
    // Only the analysis asks for page data beyond the program itself.
    EXPECT_EQ(scheme->pageDataCalls.size(), kPages + (kPages - 1) + 2 * kPages);
}

// ---- Bad-block marks in the image ----

struct MarkCase {
    const char* name;
    u8 width;
    bool eightBitMarking;
    bool lowByteFirst;
    u16 compMask;
    u32 markOffset;
    std::vector<u16> descriptor; // empty: none
    BadBlockMgr::DATA_MODE_E mode;
    std::vector<std::pair<u32, u8>> spareBytes; // written into socket 2's buffer (or the shared one)
    Strings events;                             // empty: the page passes
};

constexpr BadBlockMgr::DATA_MODE_E kShared = BadBlockMgr::DATA_MODE_SHARED;
constexpr BadBlockMgr::DATA_MODE_E kPerDut = BadBlockMgr::DATA_MODE_PER_DUT;

const MarkCase kMarks[] = {
    {"ByteErased", 8, false, false, 0xFF00, 5, {}, kShared, {{0, 0x00}}, {}},
    {"ByteMarked",
     8,
     false,
     false,
     0xFF00,
     5,
     {},
     kShared,
     {{5, 0x7F}},
     {"Datafile has invalid bad block mark: blk=7, page=1\n",
      "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 5\n"}},
    {"ByteMarkedInOneSocketsBuffer",
     8,
     false,
     false,
     0xFF00,
     0,
     {},
     kPerDut,
     {{0, 0x00}},
     {"Datafile has invalid bad block mark: blk=7, page=1\n",
      "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n"}},
    // The mark position counts bus words: word 1 is bytes 2 and 3.
    {"WordErasedUnderTheMask", 16, false, false, 0x00FF, 1, {}, kShared, {{0, 0x00}, {3, 0x00}}, {}},
    {"WordMarked",
     16,
     false,
     false,
     0x00FF,
     1,
     {},
     kShared,
     {{2, 0xFE}},
     {"Datafile has invalid bad block mark: blk=7, page=1\n",
      "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 1\n"}},
    {"EightBitMarkHighByteFirst",
     16,
     true,
     false,
     0,
     2,
     {},
     kShared,
     {{5, 0x00}, {4, 0xF0}},
     {"Datafile has invalid bad block mark: blk=7, page=1\n",
      "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 1, adjustedBBMarkOffset = 4, m_BadBlkmarkOffset = 2\n"}},
    {"EightBitMarkLowByteFirst",
     16,
     true,
     true,
     0,
     2,
     {},
     kShared,
     {{4, 0x00}, {5, 0xF0}},
     {"Datafile has invalid bad block mark: blk=7, page=1\n",
      "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 1, adjustedBBMarkOffset = 5, m_BadBlkmarkOffset = 2\n"}},
    {"EightBitMarkLowByteFirstErased", 16, true, true, 0, 2, {}, kShared, {{4, 0x00}}, {}},
    // Odd codes: one erased position makes the page good.
    {"OddCodeOneErased", 8, false, false, 0, 0, {3, 0, 0, 0, 0, 3, 15}, kShared, {{0, 0x00}}, {}},
    {"OddCodesNoneErased",
     8,
     false,
     false,
     0,
     0,
     {3, 0, 0, 0, 0, 3, 15},
     kShared,
     {{0, 0x00}, {5, 0x00}},
     {"Datafile has invalid bad block mark: blk=7, page=1 BBmark != NULL i =  6\n"}},
    // Even codes: every position must be erased.
    {"EvenCodesAllErased", 8, false, false, 0, 0, {4, 0, 0, 0, 0, 4, 15}, kShared, {{1, 0x00}}, {}},
    {"EvenCodeMarked",
     8,
     false,
     false,
     0,
     0,
     {4, 0, 0, 0, 0, 4, 15},
     kPerDut,
     {{5, 0x00}},
     {"Datafile has invalid bad block mark: blk=7, page=1 skt=2 BBmark != NULL i =  5\n"}},
    {"WholeWordCodeOnBytes",
     8,
     false,
     false,
     0,
     0,
     {0, 2, 15},
     kShared,
     {{1, 0xFE}},
     {"Datafile has invalid bad block mark: blk=7, page=1 BBmark != NULL i =  1\n"}},
    {"EndCodeFirst",
     8,
     false,
     false,
     0,
     0,
     {15},
     kShared,
     {},
     {"Datafile has invalid bad block mark: blk=7, page=1 BBmark != NULL i =  0\n"}},
    {"NoCompareCode",
     8,
     false,
     false,
     0,
     0,
     {0, 7, 14, 15},
     kShared,
     {},
     {"Datafile has invalid bad block mark: blk=7, page=1 BBmark != NULL i =  3\n"}},
    // On a 16-bit bus the low-order byte is the second of the word in the page data.
    {"LowByteOfAWord", 16, false, false, 0, 0, {0, 4, 15}, kShared, {{2, 0x00}}, {}},
    {"LowByteOfAWordMarked",
     16,
     false,
     false,
     0,
     0,
     {0, 4, 15},
     kShared,
     {{3, 0x00}},
     {"Datafile has invalid bad block mark: blk=7, page=1 BBmark != NULL i =  1\n"}},
    {"HighByteOfAWord", 16, false, false, 0, 0, {5, 15}, kShared, {{1, 0x00}}, {}},
    {"HighByteOfAWordMarked",
     16,
     false,
     false,
     0,
     0,
     {6, 15},
     kShared,
     {{0, 0x00}},
     {"Datafile has invalid bad block mark: blk=7, page=1 BBmark != NULL i =  0\n"}},
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageMarkTest : public ProgramTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ImageMarkTest, MarkInTheImageEndsTheStep) {
    const MarkCase& c = GetParam();
    Build();
    rig.host().SetOption(8, c.lowByteFirst);
    e->m_DataWidth = c.width;
    e->m_bUse8BitBadBlockMarking = c.eightBitMarking;
    e->m_BBMarkCompMask = c.compMask;
    e->m_BadBlkmarkOffset = c.markOffset;
    const u32 words = main + spare;
    const u32 bytes = words * c.width / 8;
    std::array<Bytes, 4> buf;
    u8* data[4];
    for (int i = 0; i < 4; ++i) {
        buf[i].assign(bytes, 0xFF);
        data[i] = buf[i].data();
    }
    // In per-socket mode socket 2 carries the mark; in shared mode the one buffer.
    Bytes& marked = c.mode == kShared ? buf[0] : buf[2];
    const u32 area = main * c.width / 8;
    for (const auto& [k, v] : c.spareBytes)
        marked[area + k] = v;
    std::vector<u16> descriptor = c.descriptor;

    const auto raised = RaisedBy([&] {
        e->CheckImageBadBlkmark(words, data, c.mode, 7, 1, descriptor.empty() ? nullptr : descriptor.data());
    });
    EXPECT_EQ(rig.Events(), c.events);
    if (c.events.empty()) {
        EXPECT_FALSE(raised);
        return;
    }
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->code, 553u);
    EXPECT_EQ(raised->file, "..\\stdnand");
    EXPECT_EQ(raised->message, c.events.back());
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageMarkTest, ::testing::ValuesIn(kMarks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, MarkCheckLooksOnlyWherePageDataReachTheSpareArea) {
    Build();
    Bytes page(main + spare, 0x00);
    u8* data[4] = {page.data(), page.data(), page.data(), page.data()};
    // The page data end at the main area: nothing to look at.
    EXPECT_FALSE(RaisedBy([&] { e->CheckImageBadBlkmark(main, data, kShared, 1, 0, nullptr); }));
    // After a good pass pre-programmed blocks are not looked at either.
    e->m_bProgramPassDone = true;
    EXPECT_FALSE(RaisedBy([&] { e->CheckImageBadBlkmark(main + spare, data, kShared, 1, 0, nullptr); }));
    e->m_bProgramPassDone = false;
    // A mark position beyond the words the page carries is not read.
    e->m_BadBlkmarkOffset = 2;
    EXPECT_FALSE(RaisedBy([&] { e->CheckImageBadBlkmark(main + 2, data, kShared, 1, 0, nullptr); }));
    EXPECT_TRUE(RaisedBy([&] { e->CheckImageBadBlkmark(main + 3, data, kShared, 1, 0, nullptr); }));
    // A descriptor longer than the words the page carries stops at its last word.
    std::vector<u16> descriptor = {0, 0, 0, 4, 15};
    EXPECT_TRUE(RaisedBy([&] { e->CheckImageBadBlkmark(main + 1, data, kShared, 1, 0, descriptor.data()); }));
    EXPECT_EQ(rig.Events().back(),
              "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  1\n");
}

// The check runs before the page goes out: the pages before it are programmed, the
// marked page and the rest are not, and the first program's flag stays set.
TEST_F(ProgramTest, MarkedImagePageIsRefusedBeforeItIsProgrammed) {
    Build();
    e->m_FirstStepFlags = 0xFF;
    auto w = MakeWindow(3, 1);
    w->Page(3, 1)[w->MarkByte()] = 0x00;
    const auto raised = RaisedBy([&] { e->Program(w->info); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->code, 553u);
    EXPECT_EQ(rig.Events(),
              (Strings{"Datafile has invalid bad block mark: blk=3, page=1\n",
                       "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, "
                       "m_BadBlkmarkOffset = 0\n"}));
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(rig.device(s).ProgramCount(3, 0), 1u);
        EXPECT_EQ(rig.device(s).ProgramCount(3, 1), 0u);
    }
    EXPECT_EQ(e->m_FirstStepFlags, 0xFF);
}

TEST_F(ProgramTest, MarkCheckOnlyWhileNoPassHasSucceeded) {
    Build();
    auto clean = MakeWindow(3, 1);
    EXPECT_EQ(e->Program(clean->info), 0u);
    ASSERT_TRUE(e->m_bProgramPassDone);
    // A scheme's pre-programmed block goes through the block program after a good
    // pass: its marks are the scheme's own and are not looked at.
    auto marked = MakeWindow(5, 1);
    marked->Page(5, 0)[marked->MarkByte()] = 0x00;
    u32 dieBlk[4] = {5, 5, 5, 5};
    e->ChipEnable(PIN_LEVEL_LOW);
    EXPECT_EQ(e->ProgramBlock_Std(marked->info, 5, dieBlk), 0u);
    EXPECT_EQ(e->ProgStatusCheck(), 0u);
    EXPECT_EQ(rig.device(0).ProgramCount(5, 0), 1u);
    // A new pass looks again.
    auto again = MakeWindow(6, 1);
    again->Page(6, 0)[again->MarkByte()] = 0x00;
    EXPECT_TRUE(RaisedBy([&] { e->Program(again->info); }));
    EXPECT_FALSE(e->m_bProgramPassDone);
    // And not at all when the job says so.
    e->m_bCheckBBInDataFile = false;
    EXPECT_EQ(e->Program(again->info), 0u);
    EXPECT_EQ(rig.device(0).ProgramCount(6, 0), 1u);
}

struct MarkPageCase {
    const char* name;
    u32 algFlags;
    u32 markedPage;
    bool refused;
};

const MarkPageCase kMarkPages[] = {
    {"DefaultPageOne", 0, 1, true},
    {"DefaultNotTheLastPage", 0, 63, false},
    {"LastPageOnly", ALGF_BBMARK_LAST_PAGE, 63, true},
    {"LastPageOnlyNotPageZero", ALGF_BBMARK_LAST_PAGE, 0, false},
    {"PageOneAndLastButOne", ALGF_BBMARK_PAGE1 | ALGF_BBMARK_LAST2_PAGE, 62, true},
    {"PageOneAndLastButOneNotPageZero", ALGF_BBMARK_PAGE1 | ALGF_BBMARK_LAST2_PAGE, 0, false},
};

void PrintTo(const MarkPageCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkPageTest : public ProgramTest, public ::testing::WithParamInterface<MarkPageCase> {};

TEST_P(MarkPageTest, OnlyTheBlocksMarkPagesAreChecked) {
    const MarkPageCase& c = GetParam();
    rig.parms.alg_flags |= c.algFlags;
    Build();
    auto w = MakeWindow(2, 1);
    w->Page(2, c.markedPage)[w->MarkByte()] = 0x00;
    const auto raised = RaisedBy([&] { e->Program(w->info); });
    EXPECT_EQ(raised.has_value(), c.refused);
    EXPECT_EQ(rig.device(0).ProgramCount(2, c.markedPage), c.refused ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkPageTest, ::testing::ValuesIn(kMarkPages),
                         [](const auto& info) { return std::string(info.param.name); });

// A 16-bit small-page device without a scheme descriptor is checked with the engine's
// own: word 0 of the spare area must be erased. Its words go out as the image holds
// them, high byte first, shared or per socket.
TEST_F(ProgramTest, SixteenBitSmallPagesUseTheEnginesDescriptor) {
    rig.parms.data_width = 16;
    for (auto mode : {kShared, kPerDut}) {
        SCOPED_TRACE(mode);
        enginetest::SmallDevice(rig, 16);
        rig.params.main_bytes = 256; // words
        rig.params.spare_bytes = 8;
        for (auto& s : rig.settings.sockets)
            s.dies[0].device.geometry = {256, 8, kPages, 16, 16};
        rig.Build();
        rig.Power();
        scheme = programtest::Install(rig);
        scheme->progBlocks = 16;
        scheme->dataMode = mode;
        e = rig.e;
        e->m_MarkBadResult = 2;
        Window w(1, 2, 512, 16);
        // Spare word 0 (bytes 512 and 513) erased where it is checked; the engine's
        // descriptor looks at nothing else.
        for (u32 b = 1; b <= 2; ++b)
            for (u32 p = 0; p < kPages; ++p)
                w.Page(b, p)[513] = 0xFF;
        w.Page(2, 1)[514] = 0x00;
        std::array<Bytes, 4> own;
        for (int i = 0; i < 4; ++i) {
            own[i] = w.Variant(0);
            if (mode == kPerDut)
                scheme->socketImages[i] = &own[i];
        }
        w.Page(2, 0)[512] = 0x12;
        if (mode == kPerDut)
            own[1][(kPages + 0) * 528 + 512] = 0x12; // block 2, page 0 of socket 1
        const auto raised = RaisedBy([&] { e->Program(w.info); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(rig.Events().back(),
                  mode == kShared
                      ? "Datafile has invalid bad block mark: blk=2, page=0 BBmark != NULL i =  0\n"
                      : "Datafile has invalid bad block mark: blk=2, page=0 skt=1 BBmark != NULL i =  0\n");
        for (unsigned s = 0; s < 4; ++s)
            for (u32 p : {0u, 17u, 63u})
                for (u32 col : {0u, 1u, 200u, 257u}) {
                    const u8* at = (mode == kShared ? w.Page(1, p) : own[s].data() + p * 528) + 2 * col;
                    ASSERT_EQ(rig.device(s).Word(1, p, col), LoadBE16(at)) << s << "/" << p << "/" << col;
                }
    }
}

// ---- The first program after power-up ----

struct FirstCase {
    const char* name;
    u8 flagsBefore;
    bool resetFails;
    bool programFails;
    u32 result;
    u8 flagsAfter;
    int firstActions; // times the scheme was asked for its fill and its pre-programmed blocks
};

const FirstCase kFirst[] = {
    {"FirstProgramClearsTheFlag", 0xFF, false, false, 0, 0xFE, 1},
    {"LaterProgramDoesNoFirstActions", 0xFE, false, false, 0, 0xFE, 0},
    {"FailedFirstResetLeavesTheFlag", 0xFF, true, false, 6, 0xFF, 0},
    {"FailedPassStillClearsTheFlag", 0xFF, false, true, 6, 0xFE, 1},
};

void PrintTo(const FirstCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstProgramTest : public ProgramTest, public ::testing::WithParamInterface<FirstCase> {};

TEST_P(FirstProgramTest, FlagAndOneTimeActions) {
    const FirstCase& c = GetParam();
    if (c.resetFails)
        rig.settings.sockets[0].dies[0].device.faults.neverReady = true;
    if (c.programFails)
        rig.settings.sockets[0].dies[0].device.faults.programFailures.push_back({1, 2, 0});
    Build();
    rig.host().SetMisComparePolicy(Policy::FailStep);
    e->m_FirstStepFlags = c.flagsBefore;
    scheme->wordsPerPage = 2;
    auto w = MakeWindow(1, 1);
    EXPECT_EQ(e->Program(w->info), c.result);
    EXPECT_EQ(e->m_FirstStepFlags, c.flagsAfter);
    EXPECT_EQ(scheme->fillAsked, c.firstActions);
    EXPECT_EQ(scheme->preProgAsked, c.firstActions);
    EXPECT_EQ(rig.device(1).ProgramCount(1, 0), c.resetFails ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstProgramTest, ::testing::ValuesIn(kFirst),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Road ----

// On a controller with the page state machine the device record can still force the
// standard road; without that the status of a page is the state machine's to give.
TEST_F(ProgramTest, ForcedStandardRoadOnAnAcceleratedController) {
    rig.settings.fpga.version = 0xF116;
    rig.settings.fpga.revision = 5;
    rig.parms.alg_flags |= ALGF_FORCE_STD_PATH;
    const auto refused = RaisedBy([&] { Build(); });
    ASSERT_FALSE(refused) << refused->Describe();
    ASSERT_TRUE(e->m_pNandAPI->SpeedUpInstalled());
    scheme->wordsPerPage = 8;
    auto w = MakeWindow(1, 1);
    EXPECT_EQ(e->Program(w->info), 0u);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).ReadPageBytes(1, 30), w->Programmed(1, 30, 8)) << s;

    rig.parms.alg_flags &= ~ALGF_FORCE_STD_PATH;
    rig.device(0).Faults().neverReady = true;
    auto& tap = rig.Tap(0);
    u32 dieBlk[4] = {1, 1, 1, 1};
    EXPECT_EQ(e->GetProgResult(1, dieBlk, 0), 0u);
    EXPECT_TRUE(tap.cycles.empty());
    EXPECT_EQ(platform::Read16(rig.host().CompareValuePortGet()), 0xC0);
    EXPECT_EQ(platform::Read16(rig.host().CompareMaskPortGet()), 0xFF3E);
    EXPECT_TRUE(rig.host().MisCompares().empty());
}

} // namespace
