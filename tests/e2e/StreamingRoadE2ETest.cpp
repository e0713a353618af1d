// The streaming road end to end: on a streaming FPGA the host hands its windows as
// streams, the FPGA's streamer loads them into its block RAM, and the page state
// machine programs and verifies the pages there. The sockets must end with the same
// bytes as on the other roads, and the page data must not pass through the processor.
#include "LM_Phapi.h"
#include "main/main.h"
#include "platform/ose.h"
#include "sim/Programmer.h"
#include "stdnand.h"
#include "support/RoadImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using sim::JobRunner;
using Step = JobRunner::Step;
using Strings = std::vector<std::string>;
using roadimage::Digest;
using roadimage::kImageBlocks;
using roadimage::kPages;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kWindowBlocks = 5;

std::string Failure(const sim::Host::MisCompareCall& c) {
    char b[64];
    std::snprintf(b, sizeof b, "%u:0x%X:0x%X", unsigned(c.op), unsigned(c.socketMask), unsigned(c.address));
    return b;
}

class StreamingRoadE2ETest : public ::testing::Test {
protected:
    void Start(const std::vector<std::vector<u32>>& bad, u16 version = 0xF117, u8 revision = 1) {
        LmResetForTest();
        sim::ProgrammerSettings settings;
        settings.fpga.version = version;
        settings.fpga.revision = revision;
        for (unsigned s = 0; s < 4 && s < bad.size(); ++s)
            settings.sockets[s].dies[0].device.faults.factoryBadBlocks = bad[s];
        prog = std::make_unique<sim::Programmer>(settings);
        host().Params().SetValue("Bad block handling type", 1);
        host().Params().SetValue("BB: max allowed", 20);
        image = roadimage::MakeImage(kImageBlocks);
        host().SetImage(image);
        runner().SetWindowBlocks(kWindowBlocks);
        runner().SetStreamWindows(true);
        ASSERT_TRUE(runner().Attach(LmStartModule())) << runner().Error();
        for (Step s : {Step::Initialize, Step::PowerUp})
            ASSERT_TRUE(runner().Run(s).Ok());
        events = host().EventLog().size();
    }
    void TearDown() override {
        if (prog) {
            EXPECT_TRUE(runner().Run(Step::PowerDown).Ok());
            EXPECT_TRUE(runner().Destroy()) << runner().Error();
            EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
            EXPECT_EQ(host().MemoryProblems(), "");
            EXPECT_TRUE(host().LiveAllocations().empty());
        }
        prog.reset();
        LmResetForTest();
    }

    sim::Host& host() { return prog->host(); }
    JobRunner& runner() { return prog->runner(); }
    sim::NandDevice& device(unsigned s) { return prog->device(s); }
    Strings Failures() {
        Strings out;
        for (const auto& c : host().MisCompares())
            out.push_back(Failure(c));
        return out;
    }
    void Run(Step s) {
        const JobRunner::StepResult r = runner().Run(s);
        ASSERT_TRUE(r.Ok()) << r.Describe();
    }
    // The host's stream calls other than the queries: "command:position".
    Strings StreamCalls(std::size_t from = 0) {
        Strings out;
        const auto& calls = host().MassStorageCalls();
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].command != 1) {
                char b[40];
                std::snprintf(b, sizeof b, "%u:0x%llX", unsigned(calls[i].command),
                              (unsigned long long)calls[i].position);
                out.push_back(b);
            }
        return out;
    }
    Strings DebugLinesWith(const std::string& part) {
        Strings out;
        for (const std::string& l : ose::debug_lines())
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }
    void ExpectCleanBuses() {
        for (unsigned s = 0; s < 4; ++s) {
            const sim::NandCounters& n = device(s).Counters();
            EXPECT_EQ(n.sequenceErrors, 0u) << s;
            EXPECT_EQ(n.commandsWhileBusy, 0u) << s;
            EXPECT_EQ(n.dataWhileBusy, 0u) << s;
        }
    }
    Strings Events() { return Strings(host().EventLog().begin() + long(events), host().EventLog().end()); }

    std::unique_ptr<sim::Programmer> prog;
    std::vector<u8> image;
    std::size_t events = 0;
};

TEST_F(StreamingRoadE2ETest, ProgramThenVerifyOfEachWindowLeavesTheStandardRoadsBytes) {
    Start(roadimage::kBadBlocks);
    runner().SetVerifyEachWindow(true);
    const sim::FpgaCounters before = prog->fpga().Counters();
    const JobRunner::StepResult r = runner().Run(Step::Program);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.windows, 3u);
    const sim::FpgaCounters& after = prog->fpga().Counters();
    EXPECT_EQ(after.smPrograms - before.smPrograms, u64(kImageBlocks) * kPages);
    EXPECT_EQ(after.smCompares - before.smCompares, u64(kImageBlocks) * kPages);
    // The pages came through the streamer: the processor wrote the five address words
    // of each page and no page data. Each window was streamed twice, the verify after
    // seeking back, less the 16 sectors the host loads ahead of each pass.
    EXPECT_EQ(after.memoryWrites - before.memoryWrites, 5u * 2 * kImageBlocks * kPages);
    EXPECT_EQ(prog->fpga().Streamer().SectorsLoaded(), 2u * kImageBlocks * 272 - 6 * 16);
    // No page data through the processor either: its only data-port access is the one
    // stale read each pass discards, with the chip enables high.
    EXPECT_EQ(after.processorDataAccesses - before.processorDataAccesses, 2u * 3);
    EXPECT_EQ(StreamCalls(), (Strings{"2:0xA8000", "3:0x0", "2:0xA8000", "2:0x152000", "3:0xAA000",
                                      "2:0x152000", "2:0x196000", "3:0x154000", "2:0x196000"}));
    EXPECT_EQ(Failures(), Strings{});
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(Digest(device(s)), roadimage::kDigests[s]) << s;
    ExpectCleanBuses();
}

TEST_F(StreamingRoadE2ETest, ProgramOfAllWindowsThenVerifyOfAllSeeksBackToEachWindow) {
    Start(roadimage::kBadBlocks);
    const sim::FpgaCounters before = prog->fpga().Counters();
    JobRunner::StepResult r = runner().Run(Step::Program);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.windows, 3u);
    const std::size_t programCalls = host().MassStorageCalls().size();
    r = runner().Run(Step::Verify);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.windows, 3u);
    const sim::FpgaCounters& after = prog->fpga().Counters();
    EXPECT_EQ(after.smPrograms - before.smPrograms, u64(kImageBlocks) * kPages);
    EXPECT_EQ(after.smCompares - before.smCompares, u64(kImageBlocks) * kPages);
    EXPECT_EQ(after.processorDataAccesses - before.processorDataAccesses, 2u * 3);
    EXPECT_EQ(prog->fpga().Streamer().SectorsLoaded(), 2u * kImageBlocks * 272 - 6 * 16);
    // The program windows follow each other in the stream; the first verify window
    // seeks back to the image's start, and the others follow it as the program's did.
    EXPECT_EQ(StreamCalls(programCalls), (Strings{"3:0x0", "2:0xA8000", "2:0x152000", "2:0x196000"}));
    EXPECT_EQ(Failures(), Strings{});
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(Digest(device(s)), roadimage::kDigests[s]) << s;
    ExpectCleanBuses();
}

// A verify on its own, after a power cycle: every window is a first pass that streams
// the whole window, whichever road programmed the set. A page that differs is
// reported under its image block (the socket's bad blocks before it do not count) and
// page, with value 0; a verify right after each window's program seeks back, so there
// the host's answer 0 ends the step with 11.
TEST_F(StreamingRoadE2ETest, AVerifyPassesOnAGoodSetAndReportsAFlippedPageUnderItsImageBlock) {
    struct Case {
        const char* name;
        bool streamProgram; // else the state-machine road programs the set
        bool eachWindow;    // verify each window right after its program, no power cycle
        bool flip;
        Policy policy;
        u32 code;
        unsigned windows;
        Strings failures;
    };
    const Case cases[] = {
        {"state machine, good", false, false, false, Policy::FailStep, 0, 3, {}},
        {"flip, host goes on", true, false, true, Policy::Continue, 0, 3, {"5:0x1:0x5004"}},
        {"flip, each window, host answers 0", true, true, true, Policy::FailStep, 11, 2, {"5:0x1:0x5004"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(roadimage::kBadBlocks);
        // Socket 0 lost blocks 2 and 7: its block 6 holds image block 5.
        auto flip = [&] {
            if (c.flip)
                device(0).Faults().bitFlips.push_back({6, 4, 300, 5});
        };
        host().SetMisComparePolicy(c.policy);
        // The page data the processor moved in the program and the verify.
        u64 dataAccesses = 0;
        JobRunner::StepResult r;
        auto run = [&](Step step) {
            const u64 from = prog->fpga().Counters().processorDataAccesses;
            r = runner().Run(step);
            dataAccesses += prog->fpga().Counters().processorDataAccesses - from;
        };
        const u64 compares = prog->fpga().Counters().smCompares;
        if (c.eachWindow) {
            runner().SetVerifyEachWindow(true);
            flip();
            run(Step::Program);
        } else {
            runner().SetStreamWindows(c.streamProgram);
            run(Step::Program);
            ASSERT_TRUE(r.Ok()) << r.Describe();
            runner().SetStreamWindows(true);
            Run(Step::PowerDown);
            Run(Step::PowerUp);
            flip();
            run(Step::Verify);
        }
        EXPECT_EQ(r.outcome, JobRunner::StepResult::Outcome::Done) << r.Describe();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.windows, c.windows);
        EXPECT_EQ(Failures(), c.failures);
        for (const auto& m : host().MisCompares())
            EXPECT_EQ(m.value, 0u);
        if (c.flip) {
            EXPECT_EQ(DebugLinesWith("fail @"), Strings{"Prog/Verify fail @ blk 5, page 4"});
            EXPECT_EQ(Events().back(),
                      "Verify blk 5 page 4 - fail Skt4 (1 bit-errors) - PageErrorBitsAllowed 0\n");
        }
        if (c.code == 0) {
            EXPECT_EQ(prog->fpga().Counters().smCompares - compares, u64(kImageBlocks) * kPages);
        }
        // Streamed, the pages never came through the processor: its only data-port
        // access is the stale read each window's pass discards.
        if (c.streamProgram && c.code == 0) {
            EXPECT_EQ(dataAccesses, 2u * 3);
        }
        ExpectCleanBuses();
        TearDown();
    }
}

// A first pass must consume its window's whole stream, so a host answer of 0 to a
// failure is reported and the pass goes on; the window's verdict is the host's. The
// road ends the window with 11 instead (after draining the rest of its stream), so
// this stays off until the road keeps its first pass going.
TEST_F(StreamingRoadE2ETest, DISABLED_AVerifyOnItsOwnGoesOnWhenTheHostAnswersZero) {
    Start(roadimage::kBadBlocks);
    Run(Step::Program);
    Run(Step::PowerDown);
    Run(Step::PowerUp);
    device(0).Faults().bitFlips.push_back({6, 4, 300, 5});
    host().SetMisComparePolicy(Policy::FailStep);
    const sim::FpgaCounters before = prog->fpga().Counters();
    const JobRunner::StepResult r = runner().Run(Step::Verify);
    EXPECT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.windows, 3u);
    EXPECT_EQ(Failures(), Strings{"5:0x1:0x5004"});
    EXPECT_EQ(prog->fpga().Counters().smCompares - before.smCompares, u64(kImageBlocks) * kPages);
}

// A page that fails to program on one socket, the host taking that socket out: it is
// reported once, under its block and page, and gets nothing more; the other sockets end
// with the standard road's bytes, and the verify after it passes on them.
TEST_F(StreamingRoadE2ETest, AProgramFailureTakesOutOnlyThatSocket) {
    Start(roadimage::kBadBlocks);
    device(2).Faults().programFailures.push_back({3, 5, 0});
    host().SetMisComparePolicy(Policy::ContinueAndTakeOut);
    Run(Step::Program);
    // The machine's result names the socket in both nibbles.
    EXPECT_EQ(Failures(), Strings{"3:0x44:0x3005"});
    EXPECT_EQ(DebugLinesWith("fail @"), Strings{"Prog/Verify fail @ blk 3, page 5"});
    EXPECT_TRUE(device(2).PageHeld(3, 4));
    EXPECT_FALSE(device(2).PageHeld(3, 5));
    EXPECT_EQ(device(2).RowsHeld().size(), 3u * kPages + 5);
    Run(Step::Verify);
    EXPECT_EQ(Failures().size(), 1u);
    for (unsigned s : {0u, 1u, 3u})
        EXPECT_EQ(Digest(device(s)), roadimage::kDigests[s]) << s;
    ExpectCleanBuses();
}

// The older streaming FPGA streams from revision 2 on.
TEST_F(StreamingRoadE2ETest, TheOlderStreamingFpgaStreamsFromRevisionTwo) {
    Start(roadimage::kBadBlocks, 0xF112, 2);
    runner().SetVerifyEachWindow(true);
    const sim::FpgaCounters before = prog->fpga().Counters();
    Run(Step::Program);
    const sim::FpgaCounters& after = prog->fpga().Counters();
    EXPECT_EQ(after.smPrograms - before.smPrograms, u64(kImageBlocks) * kPages);
    EXPECT_EQ(after.processorDataAccesses - before.processorDataAccesses, 2u * 3);
    EXPECT_EQ(prog->fpga().Streamer().SectorsLoaded(), 2u * kImageBlocks * 272 - 6 * 16);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(Digest(device(s)), roadimage::kDigests[s]) << s;
    ExpectCleanBuses();
}

} // namespace
