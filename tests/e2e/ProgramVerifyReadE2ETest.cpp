// Program, verify and read of a whole image on the standard road, driven as the host
// firmware drives a job on the simulated programmer: the module started and its
// handshake answered, Initialize, PowerUp, the image handed over window by window,
// PowerDown. Four sockets carry different factory bad blocks; what lands on each socket
// (main and spare bytes), what the devices read back, the failure reports and the
// event log are checked exactly.
#include "LM_Phapi.h"
#include "main/main.h"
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
using Strings = std::vector<std::string>;

using roadimage::Digest;
using roadimage::kBlockBytes;
using roadimage::kImageBlocks;
using roadimage::kMainBytes;
using roadimage::kPageBytes;
using roadimage::kPages;
using roadimage::MakeImage;
constexpr u32 kWindowBlocks = 5; // windows of 5, 5 and 2 blocks

struct Job {
    u32 scheme = 1;                          // "Bad block handling type"
    std::vector<std::vector<u32>> badBlocks; // per socket index
    u32 errorBitsPerPage = 0;                // "Error bits allowed in one page"
};

class ProgramVerifyReadE2ETest : public e2e::ProgrammerE2E<> {
protected:
    void Start(const Job& job) {
        e2e::Launch launch; // standard FPGA
        launch.badBlocks = job.badBlocks;
        launch.scheme = job.scheme;
        launch.params = {{"Error bits allowed in one page", job.errorBitsPerPage}};
        launch.image = MakeImage(kImageBlocks);
        launch.windowBlocks = kWindowBlocks;
        StartProgrammer(std::move(launch));
    }
    // The reports here carry the failing byte too: "op:mask:address:value".
    std::string FailureText(const sim::Host::MisCompareCall& c) const override {
        char b[64];
        std::snprintf(b, sizeof b, "%u:0x%X:0x%X:0x%X", unsigned(c.op), unsigned(c.socketMask),
                      unsigned(c.address), unsigned(c.value));
        return b;
    }

    // The physical block of logical block b on a socket under "Skip Bad Blocks": the b-th
    // good block from block 0.
    static u32 SkipPlace(u32 b, const std::vector<u32>& bad) {
        u32 phys = 0;
        for (u32 good = 0;; ++phys) {
            if (std::find(bad.begin(), bad.end(), phys) != bad.end())
                continue;
            if (good++ == b)
                return phys;
        }
    }
    std::vector<u8> ImagePage(u32 block, u32 page) const {
        const auto at = image.begin() + long(block * kBlockBytes + page * kPageBytes);
        return std::vector<u8>(at, at + kPageBytes);
    }
    // Every image block on socket s where place() puts it, and nothing else written.
    void ExpectPlaced(unsigned s, const std::vector<u32>& bad, u32 (*place)(u32, const std::vector<u32>&)) {
        SCOPED_TRACE("socket index " + std::to_string(s));
        std::vector<u32> rows;
        for (u32 b = 0; b < kImageBlocks; ++b) {
            const u32 phys = place(b, bad);
            for (u32 p = 0; p < kPages; ++p) {
                ASSERT_EQ(device(s).ReadPageBytes(phys, p), ImagePage(b, p))
                    << "block " << b << " page " << p;
                ASSERT_EQ(device(s).ProgramCount(phys, p), 1u);
                rows.push_back(phys * kPages + p);
            }
        }
        // Factory bad blocks keep their marks and nothing else was programmed on them.
        for (u32 b : bad) {
            EXPECT_EQ(device(s).Word(b, 0, kMainBytes), 0x00) << b;
            EXPECT_EQ(device(s).ProgramCount(b, 0), 0u) << b;
            for (u32 p : {0u, 1u})
                rows.push_back(b * kPages + p);
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(device(s).RowsHeld(), rows);
    }
};

u32 SamePlace(u32 b, const std::vector<u32>&) {
    return b;
}

TEST_F(ProgramVerifyReadE2ETest, SkipBadBlocksPlacesEveryImageBlockAroundEachSocketsBadBlocks) {
    const std::vector<std::vector<u32>> bad = {{2, 7}, {4}, {}, {1, 9, 10, 11}};
    Start({1, bad});
    for (Step s : {Step::Program, Step::Verify, Step::Read}) {
        const JobRunner::StepResult r = runner().Run(s);
        ASSERT_TRUE(r.Ok()) << r.Describe();
        EXPECT_EQ(r.windows, 3u);
    }
    for (unsigned s = 0; s < 4; ++s)
        ExpectPlaced(s, bad[s], SkipPlace);
    EXPECT_EQ(Failures(), Strings{});
    EXPECT_EQ(Events(), Strings{});
    // The read step reads the first active socket's blocks back into the image's places.
    ASSERT_GE(runner().ReadBack().size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), runner().ReadBack().begin()));
    const u64 digests[4] = {Digest(device(0)), Digest(device(1)), Digest(device(2)), Digest(device(3))};
    EXPECT_EQ(digests[0], roadimage::kDigests[0]);
    EXPECT_EQ(digests[1], roadimage::kDigests[1]);
    EXPECT_EQ(digests[2], roadimage::kDigests[2]);
    EXPECT_EQ(digests[3], roadimage::kDigests[3]);
    for (unsigned s = 0; s < 4; ++s) {
        const sim::NandCounters& n = device(s).Counters();
        EXPECT_EQ(n.sequenceErrors, 0u) << s;
        EXPECT_EQ(n.commandsWhileBusy, 0u) << s;
        EXPECT_EQ(n.dataWhileBusy, 0u) << s;
        EXPECT_EQ(n.unknownCommands, 0u) << s;
    }
}

TEST_F(ProgramVerifyReadE2ETest, NonePlacesEveryImageBlockAtItsOwnNumber) {
    // Under "None" a bad block inside the image would be written over: the bad blocks
    // here lie beyond it and must stay untouched.
    const std::vector<std::vector<u32>> bad = {{100}, {}, {2047}, {12, 13}};
    Start({0, bad});
    for (Step s : {Step::Program, Step::Verify, Step::Read}) {
        const JobRunner::StepResult r = runner().Run(s);
        ASSERT_TRUE(r.Ok()) << r.Describe();
    }
    for (unsigned s = 0; s < 4; ++s)
        ExpectPlaced(s, bad[s], SamePlace);
    EXPECT_EQ(Failures(), Strings{});
    EXPECT_TRUE(std::equal(image.begin(), image.end(), runner().ReadBack().begin()));
    // A socket without bad blocks holds the same as under "Skip Bad Blocks".
    EXPECT_EQ(Digest(device(1)), roadimage::kDigests[2]);
}

// A page that fails to program on one socket. The status of a page is read when the
// next page starts, so the report names the page about to be started; after a block's
// last page, page 0 of the next selected block; after the last page of a window (each
// window is a pass of its own), 0.
struct ProgramFailCase {
    const char* name;
    u32 block, page; // where socket index 2's device fails
    u32 reported;    // the address word of the report
};

class ProgramFailureE2ETest : public ProgramVerifyReadE2ETest,
                              public ::testing::WithParamInterface<ProgramFailCase> {};

TEST_P(ProgramFailureE2ETest, IsReportedForThatSocketWhileTheOthersFinish) {
    const ProgramFailCase& c = GetParam();
    Start({0, {}});
    device(2).Faults().programFailures.push_back({c.block, c.page, 0});
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    const JobRunner::StepResult r = runner().Run(Step::Program);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // PROGRAM, socket index 2, the address, and the compare value the status was held to
    // (ready and not write-protected).
    char want[48];
    std::snprintf(want, sizeof want, "3:0x4:0x%X:0xC0", c.reported);
    EXPECT_EQ(Failures(), Strings{want});
    for (unsigned s : {0u, 1u, 3u})
        ExpectPlaced(s, {}, SamePlace);
    // The failing socket holds everything but the page that failed.
    for (u32 b = 0; b < kImageBlocks; ++b)
        for (u32 p = 0; p < kPages; ++p)
            if (b != c.block || p != c.page) {
                ASSERT_EQ(device(2).ReadPageBytes(b, p), ImagePage(b, p)) << b << ":" << p;
            }
    EXPECT_FALSE(device(2).PageHeld(c.block, c.page));

    // Verify finds the page that is missing, at its own address.
    const JobRunner::StepResult v = runner().Run(Step::Verify);
    ASSERT_TRUE(v.Ok()) << v.Describe();
    ASSERT_EQ(host().MisCompares().size(), 2u);
    const sim::Host::MisCompareCall& vf = host().MisCompares()[1];
    EXPECT_EQ(vf.op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(vf.socketMask, 0x4);
    EXPECT_EQ(vf.address, c.block << 12 | c.page);
}

INSTANTIATE_TEST_SUITE_P(Pages, ProgramFailureE2ETest,
                         ::testing::Values(ProgramFailCase{"MidBlock", 3, 5, 3u << 12 | 6},
                                           ProgramFailCase{"LastPageOfABlock", 3, 63, 4u << 12},
                                           ProgramFailCase{"LastPageOfAWindow", 4, 63, 0},
                                           ProgramFailCase{"LastPageOfThePass", 11, 63, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramVerifyReadE2ETest, HostAnsweringZeroEndsTheProgramStepWithProgramFailure) {
    Start({0, {}});
    device(1).Faults().programFailures.push_back({2, 10, 0});
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    const JobRunner::StepResult r = runner().Run(Step::Program);
    EXPECT_EQ(r.outcome, JobRunner::StepResult::Outcome::Done);
    EXPECT_EQ(r.code, 6u);
    EXPECT_EQ(Failures(), Strings{"3:0x2:0x200B:0xC0"});
    // The step stopped in the window that failed: nothing of the next window was written.
    EXPECT_FALSE(device(0).PageHeld(5, 0));
}

TEST_F(ProgramVerifyReadE2ETest, BitErrorsWithinThePageAllowancePassAndAboveItFail) {
    Start({1, {{3}, {}, {}, {}}, 1});
    ASSERT_TRUE(runner().Run(Step::Program).Ok());
    // Socket index 1: one flipped bit in page 4 of block 6; socket index 3: two in
    // page 9 of block 1 (bytes 100 and 1500).
    device(1).Faults().bitFlips.push_back({6, 4, 17, 2});
    device(3).Faults().bitFlips.push_back({1, 9, 100, 0});
    device(3).Faults().bitFlips.push_back({1, 9, 1500, 7});
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    const JobRunner::StepResult v = runner().Run(Step::Verify);
    ASSERT_TRUE(v.Ok()) << v.Describe();
    ASSERT_EQ(host().MisCompares().size(), 1u);
    EXPECT_EQ(host().MisCompares()[0].op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(host().MisCompares()[0].socketMask, 0x8);
    EXPECT_EQ(host().MisCompares()[0].address, 1u << 12 | 9);
    EXPECT_EQ(Events(),
              (Strings{"Verify blk 1 page 9 - fail Skt1 (2 bit-errors) - PageErrorBitsAllowed 1\n",
                       "Dut#3 found ErrorBits#2 till byte#1500 (in one page), block=#1, page=#9\n"}));

    // The same job with the host answering 0: the verify step fails.
    host().SetMisComparePolicy(sim::Host::MisComparePolicy::FailStep);
    const JobRunner::StepResult f = runner().Run(Step::Verify);
    EXPECT_EQ(f.outcome, JobRunner::StepResult::Outcome::Done);
    EXPECT_EQ(f.code, 11u);
}

TEST_F(ProgramVerifyReadE2ETest, AnImageThatMarksAGoodBlockBadIsRefusedBeforeThatPage) {
    Start({1, {}});
    image[2 * kBlockBytes + 1 * kPageBytes + kMainBytes] = 0x00; // block 2, page 1, spare byte 0
    host().SetImage(image);
    const JobRunner::StepResult r = runner().Run(Step::Program);
    ASSERT_EQ(r.outcome, JobRunner::StepResult::Outcome::Aborted) << r.Describe();
    EXPECT_EQ(r.exception.code, 553u);
    EXPECT_EQ(Events(), (Strings{"Datafile has invalid bad block mark: blk=2, page=1\n",
                                 "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, "
                                 "m_BadBlkmarkOffset = 0\n"}));
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(device(s).ProgramCount(2, 0), 1u) << s;
        EXPECT_FALSE(device(s).PageHeld(2, 1)) << s;
    }
}

} // namespace
