// The streaming road's failures and edge paths, end to end on a streaming FPGA: how a
// failure, a stop or an unselected block leaves the window's stream (every later page
// must still come from its own place in it, and a first pass consumes the window
// whole), the schemes the road cannot run with, the host's stream refusing, and the
// job options that turn the road off for the module's lifetime.
#include "LM_Phapi.h"
#include "badblock/BBMgr_Skip.h"
#include "badblock/BBRegistry.h"
#include "main/main.h"
#include "platform/ose.h"
#include "sim/Programmer.h"
#include "stdnand.h"
#include "support/ProgrammerE2E.h"
#include "support/RoadImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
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

constexpr u32 kWindowBlocks = 10;
constexpr u64 kHalf = 8192;
constexpr u32 kSchemeId = 0x5B17;

// "Skip Bad Blocks" with one page steered: its data handed out as the scheme's own
// buffer or per socket, its word count cut short; and a block whose on-chip ECC the
// scheme expects.
struct Steer {
    enum class Page {
        Window,
        OwnShared,
        PerSocketOwn,
        PerSocketWindow,
        PerSocketOwnButOneWindow,
        PerSocketWindowHead, // the first bytes from the window, the rest its own
        PerSocketWindowTail,
        Short
    };
    u32 blk = ~0u, page = ~0u;
    Page kind = Page::Window;
    int eccBlock = -1;
    u32 progBlocks = 0; // 0: the scheme's own count
};
Steer g_steer;

// A socket's own page: differs per socket, spare byte 0 left erased, and nothing of the
// probe's fill at either end.
std::vector<u8> OwnPage(int socket) {
    std::vector<u8> p(kPageBytes);
    for (u32 k = 0; k < kPageBytes; ++k)
        p[k] = k == kMainBytes ? 0xFF : u8(k * 3 + 0x11 * u32(socket + 1));
    return p;
}

class SteeredSkip : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF)
            SteeredSkip(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                        p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                        p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
    }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override {
        const u32 n = BBMgr_Skip::NumWordsProgPerPageGet(blk, page);
        return Steered(blk, page) && g_steer.kind == Steer::Page::Short ? n - 64 : n;
    }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        BBMgr_Skip::PageDataGet(blk, page, mode, data, window);
        if (!Steered(blk, page))
            return;
        switch (g_steer.kind) {
        case Steer::Page::OwnShared:
            for (int i = 0; i < 4; ++i)
                data[i] = m_own[0].data();
            break;
        case Steer::Page::PerSocketOwn:
        case Steer::Page::PerSocketOwnButOneWindow:
            mode = DATA_MODE_PER_DUT;
            for (int i = 0; i < 4; ++i)
                if (i != 3 || g_steer.kind == Steer::Page::PerSocketOwn)
                    data[i] = m_own[i].data();
            break;
        case Steer::Page::PerSocketWindow:
            mode = DATA_MODE_PER_DUT;
            break;
        case Steer::Page::PerSocketWindowHead:
        case Steer::Page::PerSocketWindowTail:
            mode = DATA_MODE_PER_DUT;
            for (int i = 0; i < 4; ++i) {
                m_mixed[i] = m_own[i];
                const u32 from = g_steer.kind == Steer::Page::PerSocketWindowHead ? 0 : kPageBytes - 8;
                std::copy(data[i] + from, data[i] + from + 8, m_mixed[i].begin() + from);
                data[i] = m_mixed[i].data();
            }
            break;
        default:
            break;
        }
    }
    u32 NumBlocksProgGet() override {
        return g_steer.progBlocks ? g_steer.progBlocks : BBMgr_Skip::NumBlocksProgGet();
    }
    u8 QueryExpOnChipECCState(int blk) override { return blk == g_steer.eccBlock ? 0x1 : 0; }

private:
    static bool Steered(u32 blk, u32 page) { return blk == g_steer.blk && page == g_steer.page; }
    std::array<std::vector<u8>, 4> m_own{OwnPage(0), OwnPage(1), OwnPage(2), OwnPage(3)};
    std::array<std::vector<u8>, 4> m_mixed;
};

bool QuerySteered(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Skip Bad Blocks (steered)", kSchemeId, "..\\e2e",
                               SteeredSkip::Construct);
}

std::vector<u8> ImagePage(const std::vector<u8>& image, u32 blk, u32 page) {
    const auto from = image.begin() + long((u64(blk) * kPages + page) * kPageBytes);
    return std::vector<u8>(from, from + kPageBytes);
}

class StreamingRoadFailuresE2ETest : public e2e::ProgrammerE2E<> {
protected:
    void Start(u32 windowBlocks = kWindowBlocks, std::vector<std::pair<const char*, u32>> params = {}) {
        g_steer = Steer();
        e2e::Launch job;
        job.settings.fpga.version = 0xF117;
        job.settings.fpga.revision = 1;
        job.scheme = kSchemeId;
        job.params = std::move(params);
        job.image = roadimage::MakeImage(kImageBlocks);
        job.windowBlocks = windowBlocks;
        job.streamWindows = true;
        job.addScheme = QuerySteered;
        StartProgrammer(std::move(job));
        ose::debug_clear();
    }
    // A test may leave the host stopping the module's steps; the power-down must run.
    void TearDown() override {
        if (prog)
            host().NeverStop();
        ProgrammerE2E::TearDown();
    }
    void PowerCycle() {
        Run(Step::PowerDown);
        Run(Step::PowerUp);
    }

    bool HasDebugLine(const std::string& line) {
        const auto lines = ose::debug_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The lines that contain `part`.
    Strings DebugLinesWith(const std::string& part) {
        Strings out;
        for (const auto& l : ose::debug_lines())
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }
    // Where the module last reported the stream consumed to.
    u64 LastProgress() {
        u64 at = ~u64(0);
        for (const auto& c : host().MassStorageCalls())
            if (c.command == 2)
                at = c.position;
        return at;
    }
    unsigned Seeks() {
        unsigned n = 0;
        for (const auto& c : host().MassStorageCalls())
            n += c.command == 3;
        return n;
    }
    // Every page of every block but `skipped` holds the image's own bytes on every socket.
    void ExpectImageOnEverySocket(u32 skipped = ~0u) {
        for (unsigned s = 0; s < 4; ++s)
            for (u32 b = 0; b < kImageBlocks; ++b)
                for (u32 p = 0; p < kPages; ++p) {
                    if (b == skipped) {
                        EXPECT_FALSE(device(s).PageHeld(b, p)) << s << " " << b << " " << p;
                        continue;
                    }
                    ASSERT_EQ(device(s).ReadPageBytes(b, p), ImagePage(image, b, p))
                        << s << " " << b << " " << p;
                }
    }
};

// ---- A failure the host answers ----

// The first pass over a window consumes its whole stream whatever ends the block loop:
// the step ends at the failure, the blocks after it are not touched, and the stream
// is reported consumed to the window's end (the host keeps the last half ahead).
TEST_F(StreamingRoadFailuresE2ETest, AFirstPassEndedByAFailureDrainsTheRestOfTheWindow) {
    const u64 windowEnd = u64(kWindowBlocks) * kBlockBytes;
    struct Case {
        const char* name;
        Step step;
        u32 code;
        const char* failure;
        const char* drain;
    };
    const Case cases[] = {
        {"program", Step::Program, 6, "3:0x44:0x3005", "StdNand::Program_SB() blk 4 to 9 - Calc CRC"},
        {"verify after a power-up", Step::Verify, 11, "5:0x4:0x3005",
         "StdNand::Verify _SB() blk 4 to 9 - Calc CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        if (c.step == Step::Verify) {
            Run(Step::Program);
            PowerCycle();
            device(2).Faults().bitFlips.push_back({3, 5, 100, 1});
        } else {
            device(2).Faults().programFailures.push_back({3, 5, 0});
        }
        host().SetMisComparePolicy(Policy::FailStep);
        ose::debug_clear();
        const u64 loadsBefore = prog->fpga().Streamer().SectorsLoaded();
        const JobRunner::StepResult r = runner().Run(c.step);
        EXPECT_EQ(r.outcome, JobRunner::StepResult::Outcome::Done) << r.Describe();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.windows, 1u);
        EXPECT_EQ(Failures(), Strings{c.failure});
        EXPECT_EQ(DebugLinesWith("Calc CRC"), Strings{c.drain});
        EXPECT_EQ(LastProgress(), windowEnd - kHalf);
        EXPECT_EQ(prog->fpga().Streamer().SectorsLoaded() - loadsBefore, (windowEnd - kHalf) / 512);
        if (c.step == Step::Program) {
            for (unsigned s = 0; s < 4; ++s) {
                EXPECT_EQ(device(s).PageHeld(3, 5), s != 2) << s;
                // Nothing from the failing page's successor on.
                EXPECT_EQ(device(s).RowsHeld().back(), 3 * kPages + 5 - (s == 2)) << s;
            }
        }
        TearDown();
    }
}

// A second pass (the verify right after the window's program) ends at the failure
// without draining: the next window seeks anyway. A block cut short there is not held
// to the fill level a whole block reaches.
TEST_F(StreamingRoadFailuresE2ETest, ASecondPassEndedByAFailureStopsThere) {
    Start();
    runner().SetVerifyEachWindow(true);
    device(2).Faults().bitFlips.push_back({3, 5, 100, 1});
    host().SetMisComparePolicy(Policy::FailStep);
    const JobRunner::StepResult r = runner().Run(Step::Program);
    EXPECT_EQ(r.outcome, JobRunner::StepResult::Outcome::Done) << r.Describe();
    EXPECT_EQ(r.code, 11u);
    EXPECT_EQ(Failures(), Strings{"5:0x4:0x3005"});
    EXPECT_TRUE(DebugLinesWith("Calc CRC").empty());
    EXPECT_EQ(Seeks(), 1u);
    // The verify loaded up to the page after the failing one, no further.
    const u64 progress = LastProgress();
    EXPECT_GE(progress, (3u * kPages + 7) * kPageBytes - kHalf);
    EXPECT_LT(progress, 4u * kBlockBytes);
    // The program of the window was whole.
    EXPECT_TRUE(device(2).PageHeld(9, 63));
}

// Answered 1, a failure is reported for its sockets at its page and the pass goes on
// to the window's end; the last page of a block is judged once the block is done.
TEST_F(StreamingRoadFailuresE2ETest, FailuresTheHostLetsPassAreReportedAndThePassGoesOn) {
    // Program.
    Start();
    host().SetMisComparePolicy(Policy::Continue);
    device(1).Faults().programFailures.push_back({3, 5, 0});
    device(3).Faults().programFailures.push_back({7, 63, 0});
    device(0).Faults().programFailures.push_back({7, 63, 0});
    Run(Step::Program);
    EXPECT_EQ(Failures(), (Strings{"3:0x22:0x3005", "3:0x99:0x703F"}));
    EXPECT_EQ(Digest(device(2)), roadimage::kDigests[2]);
    EXPECT_TRUE(device(1).PageHeld(3, 6));
    EXPECT_TRUE(device(1).PageHeld(11, 63));
    TearDown();

    // Verify, a first and a second pass.
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second pass" : "first pass");
        Start();
        host().SetMisComparePolicy(Policy::Continue);
        device(1).Faults().bitFlips.push_back({3, 5, 100, 1});
        device(3).Faults().bitFlips.push_back({7, 63, kMainBytes + 4, 0});
        if (second) {
            runner().SetVerifyEachWindow(true);
            Run(Step::Program);
        } else {
            Run(Step::Program);
            Run(Step::Verify);
        }
        EXPECT_EQ(Failures(), (Strings{"5:0x2:0x3005", "5:0x8:0x703F"}));
        EXPECT_TRUE(DebugLinesWith("Calc CRC").empty());
        TearDown();
    }
}

// Blocks of the window beyond what the scheme programs are streamed past on a first
// pass, in the window that reaches beyond and in a window wholly beyond; the pass is
// not failed for them, and the verify right after seeks back and stops at the count.
TEST_F(StreamingRoadFailuresE2ETest, BlocksBeyondTheSchemesCountAreStreamedPast) {
    Start();
    g_steer.progBlocks = 8;
    runner().SetVerifyEachWindow(true);
    Run(Step::Program);
    EXPECT_EQ(DebugLinesWith("Calc CRC"), (Strings{"StdNand::Program_SB() blk 8 to 9 - Calc CRC",
                                                   "StdNand::Program_SB() blk 10 to 11 - Calc CRC"}));
    EXPECT_EQ(LastProgress(), u64(kImageBlocks) * kBlockBytes - kHalf);
    EXPECT_TRUE(Failures().empty());
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(device(s).RowsHeld().size(), 8u * kPages) << s;
        EXPECT_EQ(device(s).ReadPageBytes(7, 63), ImagePage(image, 7, 63)) << s;
    }
}

// ---- Stops and unselected blocks ----

// A stop the host asks for ends the step with 1; a first pass still drains the window.
TEST_F(StreamingRoadFailuresE2ETest, AStopRequestEndsTheStepWithOneAfterTheDrain) {
    struct Case {
        const char* name;
        Step step;
        const char* drain;
    };
    const Case cases[] = {
        {"program", Step::Program, "StdNand::Program_SB() blk 3 to 9 - Calc CRC"},
        {"verify", Step::Verify, "StdNand::Verify _SB() blk 3 to 9 - Calc CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        if (c.step == Step::Verify)
            Run(Step::Program);
        ose::debug_clear();
        // Stop when the loop is about to start block 3.
        const sim::FpgaCounters& n = prog->fpga().Counters();
        const u64 base = c.step == Step::Program ? n.smPrograms : n.smCompares;
        host().OnSysEvtChk([&, base] {
            const u64 pages = (c.step == Step::Program ? n.smPrograms : n.smCompares) - base;
            if (pages >= 3 * kPages)
                host().StopFromCall(1);
        });
        const JobRunner::StepResult r = runner().Run(c.step);
        host().OnSysEvtChk(nullptr);
        host().NeverStop();
        EXPECT_EQ(r.outcome, JobRunner::StepResult::Outcome::Done) << r.Describe();
        EXPECT_EQ(r.code, 1u);
        EXPECT_EQ(r.windows, 1u);
        EXPECT_EQ(DebugLinesWith("Calc CRC"), Strings{c.drain});
        EXPECT_EQ(LastProgress(), u64(kWindowBlocks) * kBlockBytes - kHalf);
        EXPECT_EQ((c.step == Step::Program ? n.smPrograms : n.smCompares) - base, 3u * kPages);
        if (c.step == Step::Program) {
            EXPECT_FALSE(device(0).PageHeld(3, 0));
        }
        EXPECT_TRUE(Failures().empty());
        TearDown();
    }
}

// A block the host did not select is streamed past: program and the verify right
// after it take every later page from its own place in the stream.
TEST_F(StreamingRoadFailuresE2ETest, AnUnselectedBlockKeepsTheLaterPagesInStep) {
    for (u32 skipped : {0u, 4u, 9u}) {
        SCOPED_TRACE(skipped);
        Start();
        host().Selection().Preset(SELECT_MAP_PROGRAM, skipped, false);
        runner().SetVerifyEachWindow(true);
        Run(Step::Program);
        EXPECT_TRUE(Failures().empty());
        ExpectImageOnEverySocket(skipped);
        TearDown();
    }
}

// ---- First and second passes ----

// The first window after a power-up is a first pass even when it starts where the
// last window before the power-down started.
TEST_F(StreamingRoadFailuresE2ETest, APowerUpMakesTheNextWindowAFirstPass) {
    for (bool powerCycle : {false, true}) {
        SCOPED_TRACE(powerCycle ? "after a power-up" : "right after the program");
        Start(kImageBlocks); // one window over the whole image
        Run(Step::Program);
        if (powerCycle)
            PowerCycle();
        device(0).Faults().bitFlips.push_back({3, 5, 10, 0});
        host().SetMisComparePolicy(Policy::FailStep);
        ose::debug_clear();
        const std::size_t calls = host().MassStorageCalls().size();
        const JobRunner::StepResult r = runner().Run(Step::Verify);
        EXPECT_EQ(r.code, 11u) << r.Describe();
        // The host's stream moved on during the program: the verify seeks back either way.
        unsigned seeks = 0;
        for (std::size_t k = calls; k < host().MassStorageCalls().size(); ++k)
            seeks += host().MassStorageCalls()[k].command == 3 && host().MassStorageCalls()[k].position == 0;
        EXPECT_EQ(seeks, 1u);
        EXPECT_EQ(DebugLinesWith("Calc CRC"),
                  powerCycle ? Strings{"StdNand::Verify _SB() blk 4 to 11 - Calc CRC"} : Strings{});
        if (powerCycle) {
            EXPECT_EQ(LastProgress(), u64(kImageBlocks) * kBlockBytes - kHalf);
        }
        TearDown();
    }
}

// ---- Schemes the road cannot run with ----

TEST_F(StreamingRoadFailuresE2ETest, SchemesWhosePagesTheStreamCannotCarry) {
    struct Case {
        const char* name;
        Steer::Page kind;
        u32 code;
        const char* message;
    };
    const Case cases[] = {
        {"own buffer for a shared page", Steer::Page::OwnShared, 553, "buf_p != data_pp[0]"},
        {"part of a page", Steer::Page::Short, 553, "SB des not support  partial page yet\n"},
        {"per socket from the window", Steer::Page::PerSocketWindow, 552,
         "SB not compatible with this BBM\n"},
        {"per socket, one socket from the window", Steer::Page::PerSocketOwnButOneWindow, 552,
         "SB not compatible with this BBM\n"},
        {"per socket, the first bytes from the window", Steer::Page::PerSocketWindowHead, 552,
         "SB not compatible with this BBM\n"},
        {"per socket, the last bytes from the window", Steer::Page::PerSocketWindowTail, 552,
         "SB not compatible with this BBM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        g_steer.blk = 2;
        g_steer.page = 9;
        g_steer.kind = c.kind;
        const JobRunner::StepResult r = runner().Run(Step::Program);
        ASSERT_EQ(r.outcome, JobRunner::StepResult::Outcome::Aborted) << r.Describe();
        EXPECT_EQ(r.exception.code, c.code);
        EXPECT_EQ(r.exception.message, c.message);
        // Refused at that page: the one before it was started, it was not.
        EXPECT_TRUE(device(0).PageHeld(2, 8));
        EXPECT_FALSE(device(0).PageHeld(2, 9));
        if (c.kind == Steer::Page::OwnShared) {
            EXPECT_TRUE(HasDebugLine("This special BBM might can't run with SB"));
        }
        TearDown(); // the probe's buffer is back with the host
    }
}

// A page the scheme builds per socket goes to each socket word by word while the
// stream stays in step; the pages around it come from the stream.
TEST_F(StreamingRoadFailuresE2ETest, APerSocketPageOfTheSchemesOwnLandsOnEachSocket) {
    for (u32 page : {0u, 9u, 63u}) {
        SCOPED_TRACE(page);
        Start();
        g_steer.blk = 2;
        g_steer.page = page;
        g_steer.kind = Steer::Page::PerSocketOwn;
        // The streamed page before it fails on one socket: reported once, at its own page.
        host().SetMisComparePolicy(Policy::Continue);
        if (page > 0)
            device(1).Faults().programFailures.push_back({2, page - 1, 0});
        const sim::FpgaCounters before = prog->fpga().Counters();
        Run(Step::Program);
        char want[32];
        std::snprintf(want, sizeof want, "3:0x22:0x%X", 2u << 12 | (page - 1));
        EXPECT_EQ(Failures(), page > 0 ? Strings{want} : Strings{});
        EXPECT_EQ(prog->fpga().Counters().smPrograms - before.smPrograms, u64(kImageBlocks) * kPages - 1);
        EXPECT_TRUE(HasDebugLine("blk_idx = #2 page_idx = #" + std::to_string(page) + " i = 0x" + [&] {
            char b[16];
            std::snprintf(b, sizeof b, "%X", unsigned((2 * kPages + page) * kPageBytes));
            return std::string(b);
        }()));
        for (unsigned s = 0; s < 4; ++s)
            for (u32 b = 0; b < kImageBlocks; ++b)
                for (u32 p = 0; p < kPages; ++p)
                    if (s == 1 && b == 2 && p + 1 == page)
                        EXPECT_FALSE(device(s).PageHeld(b, p));
                    else
                        ASSERT_EQ(device(s).ReadPageBytes(b, p),
                                  b == 2 && p == page ? OwnPage(int(s)) : ImagePage(image, b, p))
                            << s << " " << b << " " << p;
        TearDown();
    }
}

// ---- The host's stream ----

TEST_F(StreamingRoadFailuresE2ETest, AStreamTheHostCannotServe) {
    struct Case {
        const char* name;
        std::function<void(sim::Host&)> setUp;
        u32 code;
    };
    const Case cases[] = {
        {"not ready", [](sim::Host& h) { h.SetStreamState(2); }, 552},
        {"seek refused",
         [](sim::Host& h) {
             h.SetStreamPosition(0x10000);
             h.SetSeekAnswer(false);
         },
         689},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        c.setUp(host());
        const JobRunner::StepResult r = runner().Run(Step::Program);
        ASSERT_EQ(r.outcome, JobRunner::StepResult::Outcome::Aborted) << r.Describe();
        EXPECT_EQ(r.exception.code, c.code);
        EXPECT_FALSE(r.exception.hasMessage);
        EXPECT_TRUE(device(0).RowsHeld().empty());
        TearDown();
    }
}

// ---- Job options that turn the road off ----

// The road is refused for the module's lifetime: the host is told, the program takes
// the state-machine road with nothing streamed, and a later job without the option
// still does not stream.
TEST_F(StreamingRoadFailuresE2ETest, OptionsThatTurnTheRoadOffForTheModulesLifetime) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, u32>> params;
        int eccBlock;
        const char* event;
    };
    const Case cases[] = {
        {"skip free pages", {{"Skip Free Pages", 1}}, -1, "Disable SB as Skip Free Pages enabled.\n"},
        {"skip last free space",
         {{"Skip Last Free Space", 1}},
         -1,
         "Disable SB as Skip Free Pages enabled.\n"},
        {"special feature", {{"Disable Zovoz-Evari", 1}}, -1, "Disable SB as special feature disabled it\n"},
        {"on-chip ECC on a selected block", {}, 5, "Disable SB as On-Chip ECC enabled.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LmResetForTest();
        g_steer = Steer();
        g_steer.eccBlock = c.eccBlock;
        sim::ProgrammerSettings settings;
        settings.fpga.version = 0xF117;
        settings.fpga.revision = 1;
        prog = std::make_unique<sim::Programmer>(settings);
        host().Params().SetValue("Bad block handling type", kSchemeId);
        host().Params().SetValue("BB: max allowed", 20);
        for (const auto& [name, value] : c.params)
            host().Params().SetValue(name, value);
        image = roadimage::MakeImage(2); // the road taken shows on a short image
        host().SetImage(image);
        runner().SetWindowBlocks(kWindowBlocks);
        runner().SetStreamWindows(true);
        ASSERT_TRUE(runner().Attach(LmStartModule())) << runner().Error();
        ASSERT_GE(BadBlockMgr::AddBBScheme(QuerySteered), 0);
        for (Step s : {Step::Initialize, Step::PowerUp})
            Run(s);
        const Strings& log = host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(), c.event), log.end());
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.rfind("WARNNING", 0) == 0; }),
                  0);
        EXPECT_FALSE(runner().Paging()->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr));

        for (int job = 0; job < 2; ++job) {
            SCOPED_TRACE(job);
            const sim::FpgaCounters before = prog->fpga().Counters();
            const JobRunner::StepResult r = runner().Run(Step::Program);
            EXPECT_EQ(r.outcome, JobRunner::StepResult::Outcome::Done) << r.Describe();
            EXPECT_GT(prog->fpga().Counters().smPrograms - before.smPrograms, 0u);
            EXPECT_EQ(prog->fpga().Streamer().SectorsLoaded(), 0u);
            EXPECT_TRUE(host().MassStorageCalls().empty());
            if (job == 1)
                break;
            // The next job leaves the option off.
            for (const auto& [name, value] : c.params)
                host().Params().Remove(name);
            g_steer.eccBlock = -1;
            Run(Step::PowerDown);
            Run(Step::Initialize);
            Run(Step::PowerUp);
            EXPECT_FALSE(runner().Paging()->IsSupported(AlgorithmTypes::SUPPORT_SUPER_BOOST, nullptr));
        }
        TearDown();
    }
}

} // namespace
