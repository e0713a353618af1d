// The mid-page mark scheme takes only 2048 + 64-byte pages: on this device (2048 + 128)
// the job ends in Initialize with its refusal. Its scan runs on the scheme bench.
#include "JobFixtures.h"
#include "NandhostJob.h"

#include <gtest/gtest.h>

namespace {

class NandhostMtkSkip8636Test : public hosttest::NandhostJobTest {};

TEST_F(NandhostMtkSkip8636Test, RefusesThisDevice) {
    WriteBytes("img.bin", hosttest::MakeImage(4));
    const Job j = RunJob("mtk8636", "image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n"
                                    "\"Bad block handling type\" = 290\n[socket.1]\n");
    EXPECT_EQ(j.run.status, 1);
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_Skip_MTK8636");
    EXPECT_EQ(init["error_report"]["message"].S(), "Current only support 2048+64 8bit.");
}

} // namespace
