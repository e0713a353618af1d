// The streaming road end to end: on a streaming FPGA the host hands its windows as
// streams, the FPGA's streamer loads them into its block RAM, and the page state
// machine programs and verifies the pages there. The sockets must end with the same
// bytes as on the other roads, and the page data must not pass through the processor.
#include "LM_Phapi.h"
#include "main/main.h"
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
    Strings stream;
    for (const auto& c : host().MassStorageCalls())
        if (c.command != 1) {
            char b[40];
            std::snprintf(b, sizeof b, "%u:0x%llX", unsigned(c.command), (unsigned long long)c.position);
            stream.push_back(b);
        }
    EXPECT_EQ(stream, (Strings{"2:0xA8000", "3:0x0", "2:0xA8000", "2:0x152000", "3:0xAA000", "2:0x152000",
                               "2:0x196000", "3:0x154000", "2:0x196000"}));
    EXPECT_EQ(Failures(), Strings{});
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(Digest(device(s)), roadimage::kDigests[s]) << s;
        EXPECT_EQ(device(s).Counters().sequenceErrors, 0u) << s;
    }
}

} // namespace
