// The streaming road end to end: on a streaming FPGA the host hands its windows as
// streams, the FPGA's streamer loads them into its block RAM, and the page state
// machine programs and verifies the pages there. The sockets must end with the same
// bytes as on the other roads, and the page data must not pass through the processor.
#include "LM_Phapi.h"
#include "main/main.h"
#include "platform/ose.h"
#include "sim/Programmer.h"
#include "stdnand.h"
#include "support/ProgrammerE2E.h"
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
using e2e::Strings;
using roadimage::Digest;
using roadimage::kImageBlocks;
using roadimage::kPages;
using Policy = sim::Host::MisComparePolicy;

constexpr u32 kWindowBlocks = 5;

class StreamingRoadE2ETest : public e2e::ProgrammerE2E<> {
protected:
    void Start(const std::vector<std::vector<u32>>& bad, u16 version = 0xF117, u8 revision = 1) {
        e2e::Launch job;
        job.settings.fpga.version = version;
        job.settings.fpga.revision = revision;
        job.badBlocks = bad;
        job.image = roadimage::MakeImage(kImageBlocks);
        job.windowBlocks = kWindowBlocks;
        job.streamWindows = true;
        StartProgrammer(std::move(job));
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

// A verify on its own is a first pass over every window: a host answer of 0 to a
// failure ends the step with 11 all the same, once the rest of that window's stream is
// consumed; nothing after the failing page is compared, and the next window is never
// handed over.
TEST_F(StreamingRoadE2ETest, AVerifyOnItsOwnEndsWhenTheHostAnswersZero) {
    Start(roadimage::kBadBlocks);
    Run(Step::Program);
    Run(Step::PowerDown);
    Run(Step::PowerUp);
    device(0).Faults().bitFlips.push_back({6, 4, 300, 5});
    host().SetMisComparePolicy(Policy::FailStep);
    const sim::FpgaCounters before = prog->fpga().Counters();
    const std::size_t streamCalls = host().MassStorageCalls().size();
    const JobRunner::StepResult r = runner().Run(Step::Verify);
    EXPECT_EQ(r.outcome, JobRunner::StepResult::Outcome::Done);
    EXPECT_EQ(r.code, 11u);
    EXPECT_EQ(r.windows, 2u);
    EXPECT_EQ(Failures(), Strings{"5:0x1:0x5004"});
    EXPECT_EQ(prog->fpga().Counters().smCompares - before.smCompares, u64(kWindowBlocks) * kPages + 5);
    // The second window (blocks 5-9) was streamed to its end: progress at its end less
    // the half the host keeps ahead.
    const auto& calls = host().MassStorageCalls();
    ASSERT_GT(calls.size(), streamCalls);
    EXPECT_EQ(calls.back().command, 2u);
    EXPECT_EQ(calls.back().position, 10u * roadimage::kBlockBytes - 8192);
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
