// The bad-block writers of the first program on the simulated programmer: the scheme's
// mark pages in the blocks it declared bad (after a real power-up hand-over), zeros
// over the initial bad blocks with and without the erase first, and the spare-area
// marks written into every page of the bad blocks. Each page reaches one socket only.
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
using enginetest::Faults;
using enginetest::RaisedBy;
using enginetest::SmallDevice;
using Strings = std::vector<std::string>;
using enginetest::DutStates;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kBlocks = 64;
constexpr u32 kPageBytes = 2176;

// The pages of a device that were ever programmed, as "block/page".
Strings Programmed(const sim::NandDevice& d) {
    Strings out;
    for (u32 b = 0; b < kBlocks; ++b)
        for (u32 p = 0; p < 64; ++p)
            if (d.ProgramCount(b, p))
                out.push_back(std::to_string(b) + "/" + std::to_string(p));
    return out;
}

std::vector<u8> Page(const sim::NandDevice& d, u32 block, u32 page) {
    return d.ReadPageBytes(block, page);
}

class MarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        SmallDevice(rig, kBlocks);
        rig.makeScheme = &marktest::MarkTestScheme::Make;
    }
    void Build() {
        rig.Build();
        e = rig.e;
        scheme = static_cast<marktest::MarkTestScheme*>(rig.scheme);
    }
    EngineRig rig;
    StdNand* e = nullptr;
    marktest::MarkTestScheme* scheme = nullptr;
};

// ---- The scheme's new bad blocks ----

class NewBadBlocksTest : public MarksTest {
protected:
    // Socket 0 lists blocks 10 and 12 (12 is bad there already), socket 2 lists 12,
    // socket 3 a block beyond the device; the power-up hands the lists over.
    void PowerUpWithLists() {
        Faults(rig, 0).factoryBadBlocks = {12};
        Build();
        scheme->markResult = 0;
        scheme->markLists[0] = {10, 12};
        scheme->markLists[2] = {12};
        scheme->markLists[3] = {70};
        ASSERT_FALSE(RaisedBy([&] { e->PowerUp(); }));
        ASSERT_EQ(e->m_MarkBadResult, 0);
        ASSERT_EQ(e->m_MarkNumPages, 2);
        calls = rig.host().DutStateCalls().size();
    }
    std::size_t calls = 0;
};

TEST_F(NewBadBlocksTest, WritesTheMarkPagesOneSocketAtATime) {
    PowerUpWithLists();
    ose::debug_clear();
    ASSERT_FALSE(RaisedBy([&] { e->WriteNewBadBlocks(); }));

    std::vector<u8> mark(kPageBytes, 0xFF);
    mark[2048] = marktest::MarkTestScheme::kMark[0];
    mark[2049] = marktest::MarkTestScheme::kMark[1];
    EXPECT_EQ(Programmed(rig.device(0)), (Strings{"10/0", "10/1"}));
    EXPECT_EQ(Page(rig.device(0), 10, 0), mark);
    EXPECT_EQ(Page(rig.device(0), 10, 1), mark);
    EXPECT_EQ(Programmed(rig.device(2)), (Strings{"12/0", "12/1"}));
    EXPECT_EQ(Page(rig.device(2), 12, 1), mark);
    // Already bad on socket 0: its factory mark is all it holds.
    EXPECT_EQ(rig.device(0).Word(12, 0, 2049), 0xFF);
    EXPECT_TRUE(Programmed(rig.device(1)).empty());
    EXPECT_TRUE(Programmed(rig.device(3)).empty());

    // For each page the other active sockets out, then back (host socket = 4 - index).
    const Strings zero = {"out:3", "out:2", "out:1", "in:3", "in:2", "in:1"};
    const Strings two = {"out:4", "out:3", "out:1", "in:4", "in:3", "in:1"};
    Strings want;
    for (const Strings* s : {&zero, &zero, &two, &two})
        want.insert(want.end(), s->begin(), s->end());
    EXPECT_EQ(DutStates(rig.host(), calls), want);
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_EQ(ose::debug_text(), "StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:DUT0-10, DUT2-12, \n");
}

TEST_F(NewBadBlocksTest, ExactCyclesOfAMarkPage) {
    PowerUpWithLists();
    auto& tap = rig.Tap(0);
    auto& other = rig.Tap(1);
    ASSERT_FALSE(RaisedBy([&] { e->WriteNewBadBlocks(); }));
    const Strings w = tap.Written();
    const auto at = std::find(w.begin(), w.end(), "C80");
    ASSERT_NE(at, w.end());
    // Block 10, page 0: row 640, the mark page's bytes, the confirm and the ready wait.
    Strings want = {"C70", "C80", "A00", "A00", "A80", "A02", "A00"};
    for (u32 j = 0; j < kPageBytes; ++j)
        want.push_back(j == 2048 ? "W00" : j == 2049 ? "W4D" : "WFF");
    want.push_back("C10");
    want.push_back("C70");
    want.push_back("C70"); // page 1's ready wait
    want.push_back("C80");
    EXPECT_EQ(Strings(at - 1, at - 1 + long(want.size())), want);
    // The socket out of the run saw no program command at all.
    const Strings o = other.Written();
    EXPECT_EQ(std::count(o.begin(), o.end(), "C80"), 0);
}

// Socket 2 stays busy past the wait after each mark page: a program failure at that
// page. When the host stops at the failed ready wait before the next page's command,
// that page gets neither data nor confirm; the other sockets are put back either way.
struct MarkTimeoutCase {
    const char* name;
    Policy policy;
    u32 programPolls; // how long socket 2 stays busy after each program
    Strings failures;
    u32 page1Programs;
};

void PrintTo(const MarkTimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkTimeoutTest : public MarksTest, public ::testing::WithParamInterface<MarkTimeoutCase> {};

TEST_P(MarkTimeoutTest, MarkPageThatDoesNotGetReadyIsAProgramFailure) {
    const MarkTimeoutCase& c = GetParam();
    rig.settings.sockets[2].dies[0].device.busyPolls.program = c.programPolls;
    Build();
    scheme->markResult = 0;
    scheme->markLists[2] = {12};
    ASSERT_FALSE(RaisedBy([&] { e->PowerUp(); }));
    rig.host().SetMisComparePolicy(c.policy);
    ASSERT_FALSE(RaisedBy([&] { e->WriteNewBadBlocks(); }));
    EXPECT_EQ(rig.Failures(), c.failures);
    EXPECT_EQ(rig.device(2).ProgramCount(12, 0), 1u);
    EXPECT_EQ(rig.device(2).ProgramCount(12, 1), c.page1Programs);
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, MarkTimeoutTest,
    ::testing::Values(
        MarkTimeoutCase{"GoOn", Policy::Continue, 1000, {"3:0x4:0xC000:0x0", "3:0x4:0xC001:0x0"}, 1},
        MarkTimeoutCase{
            "StopAtTheNextCommand", Policy::FailStep, 2000, {"3:0x4:0xC000:0x0", "6:0x4:0xC001:0x0"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NewBadBlocksTest, FailingResetIsReported) {
    PowerUpWithLists();
    rig.device(1).Faults().neverReady = true;
    rig.host().SetMisComparePolicy(Policy::FailStep);
    const auto r = RaisedBy([&] { e->WriteNewBadBlocks(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
    EXPECT_EQ(r->message, "Unknown error calling ResetDie");
    EXPECT_TRUE(Programmed(rig.device(0)).empty());
}

// ---- Zero fill ----

struct FillCase {
    const char* name;
    int eraseFirst;
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class FillTest : public MarksTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillTest, ZerosPagesZeroAndOneOfTheBadSocketsOnly) {
    Build();
    rig.Power();
    scheme->eraseBeforeFill = GetParam().eraseFirst;
    e->m_PrimaryBadBlockInfo_p[7] = 0xA; // bad on socket indexes 1 and 3
    const std::vector<u16> data = {0x12, 0x34};
    for (unsigned s = 0; s < 4; ++s)
        rig.device(s).PresetPage(7, 4, data);
    auto& good = rig.Tap(0);
    e->ChipEnable(PIN_LEVEL_LOW); // as the first program leaves it before the fill
    ASSERT_FALSE(RaisedBy([&] { e->FillBadBlock(); }));

    const std::vector<u8> zeros(kPageBytes, 0x00);
    for (unsigned s : {1u, 3u}) {
        EXPECT_EQ(Page(rig.device(s), 7, 0), zeros) << s;
        EXPECT_EQ(Page(rig.device(s), 7, 1), zeros) << s;
        EXPECT_EQ(rig.device(s).ProgramCount(7, 2), 0u) << s;
    }
    const bool erased = GetParam().eraseFirst == 1;
    // The erase goes to every socket, good copies of the block included.
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).Word(7, 4, 0), erased ? 0xFF : 0x12) << s;
    EXPECT_TRUE(Programmed(rig.device(0)).empty());
    const Strings w = good.Written();
    EXPECT_EQ(std::count(w.begin(), w.end(), "C80"), 0);
    EXPECT_EQ(std::count(w.begin(), w.end(), "C60"), erased ? 1 : 0);
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
}

INSTANTIATE_TEST_SUITE_P(Erase, FillTest, ::testing::Values(FillCase{"Plain", 0}, FillCase{"EraseFirst", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarksTest, ZeroFillWithoutMemoryIsReported) {
    Build();
    rig.host().Memory().FailMallocCall(rig.host().Memory().MallocCalls() + 1);
    const auto r = RaisedBy([&] { e->FillBadBlock(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 553u);
}

// ---- The spare-area marks of every page ----

TEST_F(MarksTest, MarksEveryPageOfTheBadBlocksOnTheirSockets) {
    Build();
    rig.Power();
    e->m_PrimaryBadBlockInfo_p[9] = 0x4;
    e->m_PrimaryBadBlockInfo_p[3] = 0x3;
    ASSERT_FALSE(RaisedBy([&] { e->MarkBadBlock(); }));
    std::vector<u8> marked(kPageBytes, 0xFF);
    for (u32 at : {2053u, 2069u, 2085u, 2101u})
        marked[at] = 0x00;
    auto every = [](u32 block) {
        Strings out;
        for (u32 p = 0; p < 64; ++p)
            out.push_back(std::to_string(block) + "/" + std::to_string(p));
        return out;
    };
    EXPECT_EQ(Programmed(rig.device(2)), every(9));
    EXPECT_EQ(Programmed(rig.device(0)), every(3));
    EXPECT_EQ(Programmed(rig.device(1)), every(3));
    EXPECT_TRUE(Programmed(rig.device(3)).empty());
    for (u32 p : {0u, 31u, 63u}) {
        EXPECT_EQ(Page(rig.device(2), 9, p), marked) << p;
        EXPECT_EQ(Page(rig.device(1), 3, p), marked) << p;
    }
    EXPECT_EQ(rig.host().ActiveMask(), 0xF);
}

TEST_F(MarksTest, SpareMarksNeedATwoThousandWordMainArea) {
    Build();
    rig.Power();
    e->m_PrimaryBadBlockInfo_p[9] = 0x4;
    e->m_MainWords = 512;
    const auto r = RaisedBy([&] { e->MarkBadBlock(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 552u);
    EXPECT_EQ(r->message, "MarkBadBlock() can only run with large page device!");
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(rig.device(s).Counters().pagesProgrammed, 0u) << s;
}

} // namespace
