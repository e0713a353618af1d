// The partition schemes run as a user runs them: a job file with the partition table as
// host parameters, four sockets with their own bad blocks, every step. Each socket's dump
// holds each partition's data on that partition's good blocks and nothing anywhere else;
// the program selection is exactly the data; a socket short of good blocks in a
// partition fails with the line that names it; a later job starts from the dumps.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

using partjob::ExpectedDump;
using hosttest::ExpectNoAddressErrors;
using partjob::kAllSteps;
using partjob::kBlockBytes;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::Socket;
using NandhostPartitionTest = partjob::PartitionJobTest;

// Two partitions; socket 4 fits both with its bad blocks, socket 3 is short in the second.
TEST_F(NandhostPartitionTest, SixteenPartitionJobPlacesEachPartitionOnItsOwnGoodBlocks) {
    const std::vector<Partition>& parts = partjob::kDemoParts;
    const Job j = RunDemo("qmp", 26, "Not enough blocks in partition 1 on SKT 3 ");
    ASSERT_EQ(j.run.status, 1);
    const Bytes image = MakeImage(partjob::kDemoImageBlocks);

    // Read back from socket 4: the data blocks are the image's; logical blocks outside
    // every partition are unmapped and read back erased.
    const Bytes back = ReadBytes(OutDir("qmp") / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    for (std::uint32_t b : {0u, 1u, 2u, 3u, 7u, 10u, 11u, 12u, 17u})
        EXPECT_TRUE(std::equal(back.begin() + std::ptrdiff_t(b * kBlockBytes),
                               back.begin() + std::ptrdiff_t((b + 1) * kBlockBytes),
                               image.begin() + std::ptrdiff_t(b * kBlockBytes)))
            << "image block " << b;
    for (std::uint32_t b : {20u, 21u})
        EXPECT_TRUE(std::all_of(back.begin() + std::ptrdiff_t(b * kBlockBytes),
                                back.begin() + std::ptrdiff_t((b + 1) * kBlockBytes),
                                [](std::uint8_t v) { return v == 0xFF; }))
            << "image block " << b;

    // A later job starts from these dumps and verifies them; a byte flipped in a data page
    // of socket 2 fails that socket alone.
    for (unsigned n = 1; n <= 4; ++n)
        WriteBytes("qmp-" + std::to_string(n) + ".dump", Dump("qmp", n));
    const std::string again = std::string("image = \"../img.bin\"\n") +
                              "steps = [\"powerup\", \"verify\", \"powerdown\"]\ndump_blocks = [0, 23]\n"
                              "[parameters]\n\"Bad block handling type\" = 26\n" +
                              PartitionParams(parts, 16, 1) +
                              "[socket.1]\ncontents = \"../qmp-1.dump\"\n"
                              "[socket.2]\ncontents = \"../qmp-2.dump\"\nbad_blocks = [5]\n"
                              "preset = [{ block = 14, page = 3, byte = 100, bytes = [0x00] }]\n"
                              "[socket.4]\ncontents = \"../qmp-4.dump\"\nbad_blocks = [3, 12, 13]\n";
    const Job k = RunJob("qmp-again", again);
    ASSERT_EQ(k.run.status, 1) << k.run.out << k.run.err;
    EXPECT_EQ(k.report["sockets"][0]["result"].S(), "pass");
    EXPECT_EQ(k.report["sockets"][1]["result"].S(), "fail");
    EXPECT_EQ(k.report["sockets"][3]["result"].S(), "pass");
    ASSERT_EQ(k.report["sockets"][1]["failures"].items.size(), 1u);
    EXPECT_EQ(k.report["sockets"][1]["failures"][0]["operation"].S(), "VERIFY");
    EXPECT_TRUE(SameBytes(Dump("qmp-again", 4), Dump("qmp", 4)));
    ExpectNoAddressErrors(k.report);
}

// v2.1 with a header of one block: image block 0 is never programmed, partition 0's data
// (image blocks 1-8) start at device block 0.
TEST_F(NandhostPartitionTest, DataOffsetLeavesTheHeaderUnprogrammed) {
    const Bytes image = MakeImage(10);
    WriteBytes("img.bin", image);
    const std::string job =
        std::string("image = \"../img.bin\"\n") +
        "steps = [\"powerup\", \"program\", \"verify\", \"read\", \"powerdown\"]\n"
        "dump_blocks = [0, 11]\nread_socket = 2\n"
        "[parameters]\n\"Bad block handling type\" = 115\n"
        "\"QMP Max Partitions\" = 1\n\"QMP Data Offset\" = 139264\n" +
        PartitionParams({{0, 9, 8}}, 1, 0) +
        "[socket.1]\n[socket.2]\nbad_blocks = [3]\n[socket.3]\n[socket.4]\nbad_blocks = [7, 9]\n";
    const Job j = RunJob("v21", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "1-8");
    ExpectNoAddressErrors(j.report);
    const std::vector<Partition> parts = {{0, 9, 8}};
    const Socket sockets[4] = {{}, {{3}, {}, false}, {}, {{7, 9}, {}, false}};
    ExpectDumps("v21", image, parts, 1, sockets, 11);
    const Bytes back = ReadBytes(OutDir("v21") / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    EXPECT_TRUE(std::equal(back.begin() + std::ptrdiff_t(kBlockBytes),
                           back.begin() + std::ptrdiff_t(9 * kBlockBytes),
                           image.begin() + std::ptrdiff_t(kBlockBytes)));
}

// The generic scheme with partitions out of order and a hole: exactly the data selected.
TEST_F(NandhostPartitionTest, GenericSchemeSelectsExactlyTheData) {
    const std::vector<Partition> parts = {{12, 15, 2}, {0xFFFFFFFF, 0xFFFFFFFF, 0}, {2, 6, 3}};
    const Bytes image = MakeImage(16);
    WriteBytes("img.bin", image);
    const std::string job = std::string("image = \"../img.bin\"\n") + kAllSteps +
                            "dump_blocks = [0, 17]\n"
                            "[parameters]\n\"Bad block handling type\" = 116\n" +
                            PartitionParams(parts, 16, 1) +
                            "[socket.1]\nbad_blocks = [3]\n[socket.2]\nbad_blocks = [12, 13]\n[socket.3]\n";
    const Job j = RunJob("generic", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "2-4, 12-13");
    ExpectNoAddressErrors(j.report);
    const Socket sockets[4] = {{{3}, {}, false}, {{12, 13}, {}, false}, {}, {}};
    ExpectDumps("generic", image, {parts[0], parts[2]}, 0, sockets, 17, 3);
}

// "NFC MPF" finds a block bad only where spare bytes 0 and 53 both carry a mark, and
// fills pages 0 and 1 of those blocks with zeros before the image.
TEST_F(NandhostPartitionTest, NfcZeroFillsTheBlocksMarkedAtBothBytes) {
    const std::vector<Partition> parts = {{0, 9, 6}};
    const Bytes image = MakeImage(8);
    WriteBytes("img.bin", image);
    const std::string mark53 =
        "preset = [{ block = 2, page = 0, byte = 2101, bytes = [0x00] }, { block = 2, page = 1, byte = 2101, "
        "bytes = [0x00] }]\n";
    const std::string job = std::string("image = \"../img.bin\"\n") +
                            "steps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n"
                            "dump_blocks = [0, 9]\n"
                            "[parameters]\n\"Bad block handling type\" = 129\n" +
                            PartitionParams(parts, 16, 1) + "[socket.1]\nbad_blocks = [2]\n" + mark53 +
                            "[socket.2]\n" + mark53 + "bad_blocks = [2]\n[socket.3]\n";
    const Job j = RunJob("nfc", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    ExpectNoAddressErrors(j.report);
    const Socket sockets[4] = {{{2}, {2}, false}, {{2}, {2}, false}, {}, {}};
    ExpectDumps("nfc", image, parts, 0, sockets, 9, 3);
    EXPECT_EQ(j.report["sockets"][0]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{2});
}

} // namespace
