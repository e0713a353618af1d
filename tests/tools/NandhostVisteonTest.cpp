// The 256-partition maps run as a user runs them: the two-partition demo table given as
// 256 partitions (the rest unused). The plain map writes what the sixteen-partition map
// writes; the UBI variant, from its boundary block on, leaves out on a socket the data
// blocks that find no good block in their partition and fails no socket for it.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using partjob::Bytes;
using partjob::DemoJob;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::Socket;
using NandhostVisteonTest = partjob::PartitionJobTest;

// Partitions 17 to 256 of the demo table: unused.
std::string UpperPartitions() {
    return PartitionParams({}, 240, 17);
}

TEST_F(NandhostVisteonTest, PlainMapWritesTheSixteenPartitionDumps) {
    const Bytes image = MakeImage(partjob::kDemoImageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob("visteon", DemoJob(265, UpperPartitions()));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-7, 10-17");
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 1 on SKT 3 "));
    const std::vector<std::string> results = {"pass", "pass", "fail", "pass"};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << "socket " << n;
    ExpectNoAddressErrors(j.report);
    ExpectDumps("visteon", image, partjob::kDemoParts, 0, partjob::kDemoSockets, partjob::kDemoLastBlock);

    // The same table without partitions 17 on: refused before anything is written.
    const Job k = RunJob("visteon-16", DemoJob(265));
    EXPECT_EQ(k.run.status, 1);
    const auto& init = k.report["steps"][0];
    EXPECT_EQ(init["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["message"].S(), "Missing parameter: QMP Partition 17 Start");
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_Visteon");
}

// "MTD1 Start block" at partition 2's Start: socket 1 short in partition 1 fails; socket 3,
// short in partition 2, passes with its last data block left out (erased there), which
// every other socket writes.
TEST_F(NandhostVisteonTest, UbiVariantToleratesShortPartitionsFromItsBoundary) {
    const Bytes image = MakeImage(partjob::kDemoImageBlocks);
    WriteBytes("img.bin", image);
    const Job j = RunJob(
        "ubi", DemoJob(276, UpperPartitions() + "\"MTD1 Start block\" = 10\n", "bad_blocks = [1, 2, 4]\n"));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-7, 10-17");
    EXPECT_TRUE(LogHas(j.report, "Not enough blocks in partition 0 on SKT 1 "));
    EXPECT_FALSE(LogHas(j.report, "Not enough blocks in partition 1 on SKT 3 "));
    const std::vector<std::string> results = {"fail", "pass", "pass", "pass"};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << "socket " << n;
    for (const auto& step : j.report["steps"].items)
        EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();
    ExpectNoAddressErrors(j.report);

    const std::vector<Partition>& parts = partjob::kDemoParts;
    const Socket failed{{1, 2, 4}, {}, true};
    const Socket fits[2] = {{{5}, {}, false}, {{3, 12, 13}, {}, false}};
    const Socket shortHere{{12, 13, 17}, {}, false};
    EXPECT_TRUE(partjob::SameBytes(Dump("ubi", 1), partjob::ExpectedDump(image, parts, 0, failed, 0, 23)));
    EXPECT_TRUE(partjob::SameBytes(Dump("ubi", 2), partjob::ExpectedDump(image, parts, 0, fits[0], 0, 23)));
    EXPECT_TRUE(partjob::SameBytes(Dump("ubi", 4), partjob::ExpectedDump(image, parts, 0, fits[1], 0, 23)));
    // Socket 3: partition 2's good blocks 10, 11, 14, 15, 16, 18, 19 take its first seven
    // data blocks; the eighth has none and is not written.
    const std::vector<Partition> placed = {parts[0], {10, 19, 7}};
    EXPECT_TRUE(
        partjob::SameBytes(Dump("ubi", 3), partjob::ExpectedDump(image, placed, 0, shortHere, 0, 23)));
}

} // namespace
