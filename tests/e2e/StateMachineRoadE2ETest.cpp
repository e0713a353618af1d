// The whole-image program, verify and read jobs of the standard road, run on the FPGA
// families that program and verify through the page state machine (streaming left
// off): every socket must end with the same bytes as on the standard road, the same
// sockets must fail with the same result codes, and the reports carry this road's
// addresses. Then the bit-error budgets only these controllers can keep, end to end:
// the device budget over the verify steps of one insertion, a scheme's block budget
// and the per-sector limit through the bit-error records; and the two job settings of
// this road, "Verify Level" and "Verify After Programming".
#include "LM_Phapi.h"
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBRegistry.h"
#include "main/main.h"
#include "sim/Programmer.h"
#include "stdnand.h"
#include "support/EngineRig.h"
#include "support/ProgrammerE2E.h"
#include "support/RoadImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sim::JobRunner;
using Step = JobRunner::Step;
using Strings = std::vector<std::string>;
using Policy = sim::Host::MisComparePolicy;

using roadimage::Digest;
using roadimage::kBlockBytes;
using roadimage::kImageBlocks;
using roadimage::kMainBytes;
using roadimage::kPageBytes;
using roadimage::kPages;
using roadimage::MakeImage;
constexpr u32 kWindowBlocks = 5;
constexpr u32 kBudgetSchemeId = 0xB0D6;

// "Skip Bad Blocks" with a bit-error budget of 3 for every block.
class BudgetSkip : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF)
            BudgetSkip(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                       p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                       p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
    }
    int TotallyErrorBitsAllowedInBlock(int) override { return 3; }
};

bool QueryBudget(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Skip Bad Blocks (block budget)", kBudgetSchemeId, "..\\e2e",
                               BudgetSkip::Construct);
}

struct Family {
    const char* name;
    u16 version;
    u8 revision;
    bool records; // keeps bit-error records
};

void PrintTo(const Family& f, std::ostream* os) {
    *os << f.name;
}

const Family kFamilies[] = {
    {"F110Rev3", 0xF110, 3, false}, {"F116", 0xF116, 5, true}, {"F117", 0xF117, 1, true}};

struct Job {
    u32 scheme = 1;
    std::vector<std::vector<u32>> badBlocks;
    std::vector<std::pair<const char*, u32>> params;
};

class StateMachineRoadE2ETest : public e2e::ProgrammerE2E<::testing::TestWithParam<Family>> {
protected:
    void Start(const Job& job) {
        e2e::Launch launch;
        launch.settings.fpga.version = GetParam().version;
        launch.settings.fpga.revision = GetParam().revision;
        launch.badBlocks = job.badBlocks;
        launch.scheme = job.scheme;
        launch.params = job.params;
        launch.image = MakeImage(kImageBlocks);
        launch.windowBlocks = kWindowBlocks;
        if (job.scheme == kBudgetSchemeId)
            launch.addScheme = QueryBudget;
        StartProgrammer(std::move(launch));
    }
    void Flip(unsigned s, u32 blk, u32 page, u32 col, unsigned bit) {
        device(s).Faults().bitFlips.push_back({blk, page, col, bit});
    }
};

TEST_P(StateMachineRoadE2ETest, SocketsEndWithTheSameBytesAsOnTheStandardRoad) {
    const std::vector<std::vector<u32>> bad = {{2, 7}, {4}, {}, {1, 9, 10, 11}};
    Start({1, bad, {}});
    const u64 programsBefore = prog->fpga().Counters().smPrograms;
    for (Step s : {Step::Program, Step::Verify, Step::Read}) {
        const JobRunner::StepResult r = runner().Run(s);
        ASSERT_TRUE(r.Ok()) << r.Describe();
        EXPECT_EQ(r.windows, 3u);
    }
    EXPECT_EQ(prog->fpga().Counters().smPrograms - programsBefore, u64(kImageBlocks) * kPages);
    EXPECT_EQ(Failures(), Strings{});
    EXPECT_EQ(Events(), Strings{});
    ASSERT_GE(runner().ReadBack().size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), runner().ReadBack().begin()));
    EXPECT_EQ(Digest(device(0)), roadimage::kDigests[0]);
    EXPECT_EQ(Digest(device(1)), roadimage::kDigests[1]);
    EXPECT_EQ(Digest(device(2)), roadimage::kDigests[2]);
    EXPECT_EQ(Digest(device(3)), roadimage::kDigests[3]);
    for (unsigned s = 0; s < 4; ++s) {
        const sim::NandCounters& n = device(s).Counters();
        EXPECT_EQ(n.sequenceErrors, 0u) << s;
        EXPECT_EQ(n.commandsWhileBusy, 0u) << s;
        EXPECT_EQ(n.dataWhileBusy, 0u) << s;
    }
}

// The machine's result is collected when the next page of the block starts, and the
// last page's at the end of the block under page 64; it names the socket in both
// nibbles. When that page ends the window, the pass's closing status check still sees
// the device's fail status and reports it once more, at address 0. Verify then finds
// the missing page at its own address.
TEST_P(StateMachineRoadE2ETest, AProgramFailureIsReportedForThatSocketUnderThisRoadsAddress) {
    struct Case {
        u32 block, page;
        Strings program;
    };
    const Case cases[] = {{3, 5, {"3:0x44:0x3006"}},
                          {3, 63, {"3:0x44:0x3040"}},
                          {4, 63, {"3:0x44:0x4040", "3:0x4:0x0"}},
                          {11, 63, {"3:0x44:0xB040", "3:0x4:0x0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + ":" + std::to_string(c.page));
        Start({0, {}, {}});
        device(2).Faults().programFailures.push_back({c.block, c.page, 0});
        host().SetMisComparePolicy(Policy::Continue);
        Run(Step::Program);
        EXPECT_EQ(Failures(), c.program);
        EXPECT_FALSE(device(2).PageHeld(c.block, c.page));
        EXPECT_EQ(Digest(device(1)), roadimage::kDigests[2]);
        Run(Step::Verify);
        ASSERT_EQ(host().MisCompares().size(), c.program.size() + 1);
        char want[40];
        std::snprintf(want, sizeof want, "5:0x4:0x%X", c.block << 12 | c.page);
        EXPECT_EQ(Failures().back(), want);
        TearDown();
    }
}

TEST_P(StateMachineRoadE2ETest, HostAnsweringZeroEndsTheStepsWithTheirFailureCodes) {
    Start({0, {}, {}});
    device(1).Faults().programFailures.push_back({2, 10, 0});
    host().SetMisComparePolicy(Policy::FailStep);
    JobRunner::StepResult r = runner().Run(Step::Program);
    EXPECT_EQ(r.code, 6u);
    EXPECT_EQ(Failures(), Strings{"3:0x22:0x200B"});
    EXPECT_FALSE(device(0).PageHeld(5, 0));
    r = runner().Run(Step::Verify);
    EXPECT_EQ(r.code, 11u);
    // Blank check: the programmed blocks are not erased.
    r = runner().Run(Step::BlankCheck);
    EXPECT_EQ(r.code, 3u);
    EXPECT_EQ(Failures().back(), "1:0xF:0x0");
}

TEST_P(StateMachineRoadE2ETest, BitErrorsWithinThePageAllowancePassAndAboveItFail) {
    Start({1, {{3}, {}, {}, {}}, {{"Error bits allowed in one page", 1}}});
    Run(Step::Program);
    device(1).Faults().bitFlips.push_back({6, 4, 17, 2});
    device(3).Faults().bitFlips.push_back({1, 9, 100, 0});
    device(3).Faults().bitFlips.push_back({1, 9, 1500, 7});
    host().SetMisComparePolicy(Policy::Continue);
    Run(Step::Verify);
    EXPECT_EQ(Failures(), Strings{"5:0x8:0x1009"});
    EXPECT_EQ(Events(), Strings{"Verify blk 1 page 9 - fail Skt1 (2 bit-errors) - PageErrorBitsAllowed 1\n"});
}

// ---- Budgets only these controllers keep ----

TEST_P(StateMachineRoadE2ETest, TheDeviceBudgetRunsOutOverTheVerifiesOfOneInsertion) {
    Start({0, {}, {{"Error bits allowed in one page", 4}, {"Error bits allowed per chip", 3}}});
    Run(Step::Program);
    Flip(1, 6, 4, 30, 0);
    Flip(1, 6, 4, 31, 0);
    host().SetMisComparePolicy(Policy::Continue);
    Run(Step::Verify);
    EXPECT_EQ(Failures(), Strings{});
    Run(Step::Verify);
    EXPECT_EQ(Failures(), Strings{"5:0x2:0x6004"});
    EXPECT_EQ(
        Events(),
        Strings{"Verify blk 6 page 4 - fail Skt3 (2 bit-errors) - m_pErrorBitsAllowLeftPerChip left #1\n"});
    // A new insertion has its whole budget again.
    Run(Step::PowerDown);
    Run(Step::PowerUp);
    Run(Step::Verify);
    EXPECT_EQ(Failures().size(), 1u);
}

TEST_P(StateMachineRoadE2ETest, ASchemesBlockBudgetIsSpentPageByPage) {
    Start({kBudgetSchemeId, {}, {{"Error bits allowed in one page", 4}}});
    Run(Step::Program);
    for (u32 page : {2u, 3u}) {
        Flip(0, 5, page, 40, 1);
        Flip(0, 5, page, 41, 1);
    }
    // The next block has its own budget.
    Flip(0, 6, 2, 40, 1);
    Flip(0, 6, 2, 41, 1);
    host().SetMisComparePolicy(Policy::Continue);
    Run(Step::Verify);
    EXPECT_EQ(Failures(), Strings{"5:0x1:0x5003"});
    EXPECT_EQ(
        Events(),
        (Strings{"Verify blk 5 page 3 - fail Skt4 (2 bit-errors) - m_pdwErrorBitsAllowLeftInBlock left #1\n",
                 "Verify blk 5 page 3 - fail Skt4 (2 bit-errors, only 1 bit-errors left allowed in this "
                 "block)\n"}));
}

TEST_P(StateMachineRoadE2ETest, ThePerSectorLimitFailsThroughTheBitErrorRecords) {
    if (!GetParam().records)
        GTEST_SKIP() << "this family keeps no bit-error records";
    Start({0,
           {},
           {{"Error bits allowed in one page", 8},
            {"Error bits allowed per sector", 1},
            {"sector structure for error bits", 1}}});
    Run(Step::Program);
    // Spare bytes 16 to 31 belong to the second sector.
    Flip(0, 2, 3, kMainBytes + 20, 0);
    Flip(0, 2, 3, kMainBytes + 20, 7);
    host().SetMisComparePolicy(Policy::Continue);
    Run(Step::Verify);
    EXPECT_EQ(Failures(), Strings{"5:0x1:0x2003"});
    EXPECT_EQ(
        Events(),
        Strings{"Verify blk 2 page 3 sector 1 - fail Skt4 (2 bit-errors)- ErrBitsAllowedPerSector 1\n"});
}

// ---- The road's own settings ----

TEST_P(StateMachineRoadE2ETest, VerifyLevel25ChecksTheFirstSixteenPagesOfEveryBlock) {
    Start({0, {}, {{"Verify Level", 25}}});
    Run(Step::Program);
    Flip(0, 1, 15, 8, 0);
    Flip(1, 1, 16, 8, 0);
    Flip(2, 7, 63, 8, 0);
    host().SetMisComparePolicy(Policy::Continue);
    Run(Step::Verify);
    EXPECT_EQ(Failures(), Strings{"5:0x1:0x100F"});
}

TEST_P(StateMachineRoadE2ETest, VerifyAfterProgrammingChecksWhileProgrammingAndSkipsTheVerifyThatFollows) {
    Start({0, {}, {{"Verify After Programming", 1}}});
    Flip(3, 2, 8, 600, 3);
    host().SetMisComparePolicy(Policy::Continue);
    Run(Step::Program);
    EXPECT_EQ(Failures(), Strings{"3:0x88:0x2009"});
    Run(Step::Verify); // the host's operation 10: already done
    EXPECT_EQ(Failures().size(), 1u);
    Run(Step::Verify); // on its own
    EXPECT_EQ(Failures(), (Strings{"3:0x88:0x2009", "5:0x8:0x2008"}));
}

INSTANTIATE_TEST_SUITE_P(Families, StateMachineRoadE2ETest, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Notes where the streaming block RAM's multiplexer stands whenever the device gets a
// program confirm: the state machine can only take its page from the page buffers
// while the multiplexer gives them to it.
struct MuxProbe : enginetest::BusTap {
    MuxProbe(sim::NandDevice& d, sim::FpgaStreamer& s) : BusTap(d), streamer(s) {}
    void CommandCycle(std::uint8_t c) override {
        if (c == 0x10)
            muxAtConfirm.push_back(streamer.Control() & sim::FpgaStreamer::kMuxMask);
        BusTap::CommandCycle(c);
    }
    sim::FpgaStreamer& streamer;
    std::vector<u32> muxAtConfirm;
};

TEST_P(StateMachineRoadE2ETest, TheSwitchMaskGivesTheBuffersToTheMachineWhileItProgramsAndTakesThemBack) {
    Start({1, {}, {}});
    MuxProbe probe(device(0), prog->fpga().Streamer());
    prog->fpga().AttachSocket(0, probe);
    Run(Step::Program);
    ASSERT_EQ(probe.muxAtConfirm.size(), u64(kImageBlocks) * kPages);
    for (u32 m : probe.muxAtConfirm)
        ASSERT_EQ(m, 0x80000000u);
    EXPECT_EQ(prog->fpga().Streamer().Control() & sim::FpgaStreamer::kMuxMask, 0u);
    prog->fpga().AttachSocket(0, device(0));
}

} // namespace
