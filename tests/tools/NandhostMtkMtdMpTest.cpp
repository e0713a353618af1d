// The packed-partition scheme run as a user runs it: two partitions (the second with a
// partial block that is dropped) on four sockets with different bad blocks; each socket's
// dump against the model of the skip from block 0, and the read-back image.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;

// Main bytes only, spare excluded: the partition parameters below are byte offsets and sizes in
// main data, so block 10 is given as 10 * 131072 = 1310720.
constexpr std::uint32_t kBlockMain = 64 * 2048;

// The expected placement is written out by hand, not computed. Image block l of a partition
// starting at block s goes to the good block whose count from block 0 is s plus its offset, so a
// bad block ahead of a partition shifts it too: with block 5 bad, partition 1 starts on 11 instead
// of 10.
struct MtdSocket {
    std::set<std::uint32_t> bad;
    std::vector<std::uint32_t> placement; // image blocks 0-4
};

// Host sockets 1-4.
const MtdSocket kSockets[4] = {
    {{}, {0, 1, 2, 10, 11}},
    {{1}, {0, 2, 3, 11, 12}},
    {{5}, {0, 1, 2, 11, 12}},
    {{11}, {0, 1, 2, 10, 12}},
};

class NandhostMtkMtdMpTest : public hosttest::NandhostJobTest {};

TEST_F(NandhostMtkMtdMpTest, TwoPartitionsOnFourSockets) {
    const Bytes image = hosttest::MakeImage(5);
    WriteBytes("img.bin", image);
    // Partition 1 asks for 2 * 131072 + 5000 = 267144 bytes; the 5000 do not fill a block, so the
    // log below must report two data blocks. The dump range runs to 13, one past the highest
    // placed block, 12.
    std::string toml = std::string("image = \"../img.bin\"\n") + partjob::kAllSteps +
                       "dump_blocks = [0, 13]\nread_socket = 2\n[parameters]\n"
                       "\"Bad block handling type\" = 213\n"
                       "\"Partition 0 Physical Start\" = 0\n\"Partition 0 Data Size\" = " +
                       std::to_string(3 * kBlockMain) +
                       "\n\"Partition 1 Physical Start\" = " + std::to_string(10 * kBlockMain) +
                       "\n\"Partition 1 Data Size\" = " + std::to_string(2 * kBlockMain + 5000) + "\n";
    for (unsigned n = 1; n <= 4; ++n)
        toml += hosttest::SocketToml(n, kSockets[n - 1].bad);
    const Job j = RunJob("mtd", toml);
    EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    // These are image blocks, not device blocks: partition 1's data follow partition 0's directly,
    // as blocks 3 and 4, despite the gap on the device.
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-4");
    EXPECT_TRUE(LogHas(j.report, "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#3\n"));
    EXPECT_TRUE(LogHas(j.report, "Partition #1: PhyStartBlock#10, DataStartBlock#3, DataBlocks#2\n"));
    EXPECT_TRUE(
        LogHas(j.report, "Please note data blocks should be continuously allocated, NO padding data!!!!\n"));
    EXPECT_TRUE(LogHas(j.report, "Please note FW >= 5.35.00 required!!!!\n"));
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        // Starting from a blank dump means a write to any unplaced block in the range fails the
        // comparison too.
        Bytes want = partjob::BlankDump(kSockets[n - 1].bad, {}, 0, 13);
        for (std::uint32_t l = 0; l < 5; ++l)
            partjob::PutImageBlock(want, 0, image, l, kSockets[n - 1].placement[l]);
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir("mtd") / ("socket-" + std::to_string(n) + ".dump")), want));
        // Five whole blocks make 320 pages; programming the partial block would raise the count.
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 5u * 64);
    }
    // Socket 2 has block 1 bad, so the read has to follow the same skip to give back the packed
    // image.
    EXPECT_TRUE(SameBytes(ReadBytes(OutDir("mtd") / "readback.bin"), image));
}

} // namespace
