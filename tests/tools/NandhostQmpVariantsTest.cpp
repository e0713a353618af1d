// The variants of the sixteen-partition scheme run as jobs: the same placement and
// selection as the Qualcomm scheme with each variant's own short-partition line, the
// mark positions each reads a block's bad-block mark from (a block is bad only where all
// of them are marked), the selection kept after the last partition, the pages past a
// partition's valid page count left erased and the erased image pages left unprogrammed.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using partjob::Bytes;
using partjob::kAllSteps;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::Socket;
using NandhostQmpVariantsTest = partjob::PartitionJobTest;

const char kSteps[] = "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n";

// A scheme's mark positions: every one it reads, and a set short of one.
struct MarkCase {
    unsigned scheme;
    std::string params;
    std::vector<unsigned> all;   // every position the scheme reads
    std::vector<unsigned> fewer; // all but one of them
    const char* paramPrefix;     // the partition parameters' names
};

std::string Params(const std::vector<Partition>& parts, const char* prefix) {
    std::string text = PartitionParams(parts, 16, 1);
    if (std::string(prefix) != "QMP Partition") {
        for (std::size_t at = text.find("QMP Partition"); at != std::string::npos;
             at = text.find("QMP Partition", at))
            text.replace(at, 13, prefix);
    }
    return text;
}

std::string Preset(std::uint32_t block, const std::vector<unsigned>& bytes, std::uint32_t block2 = 0,
                   const std::vector<unsigned>& bytes2 = {}) {
    std::string out;
    for (unsigned page : {0u, 1u}) {
        for (unsigned byte : bytes)
            out += (out.empty() ? "" : ", ") + std::string("{ block = ") + std::to_string(block) +
                   ", page = " + std::to_string(page) + ", byte = " + std::to_string(kMainBytes + byte) +
                   ", bytes = [0x00] }";
        for (unsigned byte : bytes2)
            out += (out.empty() ? "" : ", ") + std::string("{ block = ") + std::to_string(block2) +
                   ", page = " + std::to_string(page) + ", byte = " + std::to_string(kMainBytes + byte) +
                   ", bytes = [0x00] }";
    }
    return "preset = [" + out + "]\n";
}

void Mark(Bytes& dump, std::uint32_t block, const std::vector<unsigned>& bytes) {
    for (unsigned page : {0u, 1u})
        for (unsigned byte : bytes)
            dump[block * kBlockBytes + page * kPageBytes + kMainBytes + byte] = 0x00;
}

// The demo job of the Qualcomm scheme gives the same dumps under 190 and 217; only the
// short-partition line differs.
TEST_F(NandhostQmpVariantsTest, DemoJobPlacesAsTheQualcommScheme) {
    RunDemo("harman", 190, "Not enough blocks in partition 1 on DUT3 \n");
    RunDemo("omap", 217, "Not enough blocks in partition 1 on SKT 3 \n");
}

// Socket 1: block 2 marked at every position the scheme reads (bad: kept, not
// programmed), block 4 at all but one (good: erased and programmed). Socket 2: block 6
// marked at every position.
TEST_F(NandhostQmpVariantsTest, BlockIsBadOnlyWhereEveryPositionIsMarked) {
    const std::string extra = "\"Special BB Mark Valid\" = 1\n\"Bad Block Marker Offset\" = 5\n";
    const std::vector<MarkCase> cases = {
        {190, extra, {0, 5}, {0}, "QMP Partition"},
        {217, extra, {0, 5}, {0}, "QMP Partition"},
        {105, "", {0, 5}, {5}, "QMP Partition"},
        {136, "", {0, 52, 53}, {0, 53}, "IMP Partition"},
    };
    const std::vector<Partition> parts = {{0, 9, 8}};
    const Bytes image = MakeImage(10);
    WriteBytes("img.bin", image);
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme);
        const std::string name = "marks-" + std::to_string(c.scheme);
        const std::string job =
            std::string("image = \"../img.bin\"\n") + kSteps +
            "dump_blocks = [0, 11]\n[parameters]\n\"Bad block handling type\" = " + std::to_string(c.scheme) +
            "\n" + Params(parts, c.paramPrefix) + c.params + "[socket.1]\n" + Preset(2, c.all, 4, c.fewer) +
            "[socket.2]\n" + Preset(6, c.all) + "[socket.3]\n[socket.4]\n";
        const Job j = RunJob(name, job);
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        EXPECT_EQ(j.report["sockets"][0]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{2});
        EXPECT_EQ(j.report["sockets"][1]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{6});
        EXPECT_TRUE(j.report["sockets"][2]["scheme_bad_blocks"].Numbers().empty());
        ExpectNoAddressErrors(j.report);
        // The model marks a bad block at spare byte 0 of pages 0 and 1; the rest of the
        // preset is laid over it. The block marked short of a position was erased.
        Bytes want1 = partjob::ExpectedDump(image, parts, 0, Socket{{2}, {}, false}, 0, 11);
        Mark(want1, 2, c.all);
        Bytes want2 = partjob::ExpectedDump(image, parts, 0, Socket{{6}, {}, false}, 0, 11);
        Mark(want2, 6, c.all);
        EXPECT_TRUE(partjob::SameBytes(Dump(name, 1), want1));
        EXPECT_TRUE(partjob::SameBytes(Dump(name, 2), want2));
        EXPECT_TRUE(
            partjob::SameBytes(Dump(name, 3), partjob::ExpectedDump(image, parts, 0, Socket{}, 0, 11)));
    }
}

// The extra position must stand before the descriptor's end code.
TEST_F(NandhostQmpVariantsTest, MarkerOffsetOnTheEndCodeIsRefused) {
    WriteBytes("img.bin", MakeImage(10));
    for (unsigned scheme : {190u, 217u}) {
        const std::string name = "offset-" + std::to_string(scheme);
        const std::string job =
            std::string("image = \"../img.bin\"\n") + kSteps +
            "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) + "\n" +
            PartitionParams({{0, 9, 8}}, 16, 1) +
            "\"Special BB Mark Valid\" = 1\n\"Bad Block Marker Offset\" = 63\n[socket.1]\n";
        const Job j = RunJob(name, job);
        EXPECT_EQ(j.run.status, 1) << scheme;
        const jsontest::Value& init = j.report["steps"][0];
        EXPECT_EQ(init["code"].U(), 553u) << scheme;
        EXPECT_EQ(init["error_report"]["message"].S(), "Invalid setting for \"Bad Block Marker Offset\"");
        EXPECT_EQ(init["error_report"]["file"].S(),
                  scheme == 190 ? "..\\BBMgr_HarmanMPF" : "..\\BBMgr_Skip_MPF_OMAP");
    }
}

// With partition 16 in use, 105 keeps the blocks after its data selected; every other gap
// is taken out, and so is committed before the program step.
TEST_F(NandhostQmpVariantsTest, MarvellKeepsTheBlocksAfterPartitionSixteen) {
    std::vector<Partition> parts;
    for (std::uint32_t p = 0; p < 15; ++p)
        parts.push_back({2 * p, 2 * p + 1, 1});
    parts.push_back({30, 33, 2});
    const Bytes image = MakeImage(36);
    WriteBytes("img.bin", image);
    const std::string job = std::string("image = \"../img.bin\"\n") + kSteps +
                            "dump_blocks = [0, 37]\n[parameters]\n\"Bad block handling type\" = 105\n" +
                            PartitionParams(parts, 16, 1) + "[socket.1]\n[socket.2]\n" + Preset(30, {0, 5});
    const Job j = RunJob("marvell", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(),
              "0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30-2047");
    ExpectNoAddressErrors(j.report);
    // Inside partition 16 the image blocks after its data (32, 33) are programmed too, on
    // the partition's next good blocks; past its End (34 on) nothing is mapped.
    std::vector<Partition> placed = parts;
    placed.back().length = 4;
    Bytes want1 = partjob::ExpectedDump(image, placed, 0, Socket{}, 0, 37);
    Bytes want2 = partjob::ExpectedDump(image, placed, 0, Socket{{30}, {}, false}, 0, 37);
    Mark(want2, 30, {0, 5});
    EXPECT_TRUE(partjob::SameBytes(Dump("marvell", 1), want1));
    EXPECT_TRUE(partjob::SameBytes(Dump("marvell", 2), want2));
}

// Partition 5 of two blocks with 70 valid pages: its second block's pages 7-63 stay erased
// on every socket, everything else is programmed and verified. With partitions 1-4 only,
// no count is read and nothing is left out.
TEST_F(NandhostQmpVariantsTest, HarmanV2LeavesThePagesPastTheValidCountErased) {
    const std::vector<Partition> parts = {{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}, {8, 11, 2}};
    const Bytes image = MakeImage(12);
    WriteBytes("img.bin", image);
    const std::string sockets = "[socket.1]\n[socket.2]\nbad_blocks = [8]\n[socket.3]\nbad_blocks = [2, 9]\n"
                                "[socket.4]\n";
    const std::string job = std::string("image = \"../img.bin\"\n") + kSteps +
                            "dump_blocks = [0, 13]\n[parameters]\n\"Bad block handling type\" = 221\n" +
                            PartitionParams(parts, 16, 1) + "\"QMP Partition 5 validpagecnt\" = 70\n" +
                            sockets;
    const Job j = RunJob("v2", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    ExpectNoAddressErrors(j.report);
    const Socket model[4] = {{}, {{8}, {}, false}, {{2, 9}, {}, false}, {}};
    // Where logical block 9 (the partition's second data block) landed on each socket.
    const std::uint32_t second[4] = {9, 10, 10, 9};
    for (unsigned n = 1; n <= 4; ++n) {
        Bytes want = partjob::ExpectedDump(image, parts, 0, model[n - 1], 0, 13);
        std::fill(want.begin() + std::ptrdiff_t(second[n - 1] * kBlockBytes + 7 * kPageBytes),
                  want.begin() + std::ptrdiff_t((second[n - 1] + 1) * kBlockBytes), 0xFF);
        EXPECT_TRUE(partjob::SameBytes(Dump("v2", n), want)) << "socket " << n;
    }

    const std::vector<Partition> four(parts.begin(), parts.begin() + 4);
    const std::string job4 = std::string("image = \"../img.bin\"\n") + kSteps +
                             "dump_blocks = [0, 13]\n[parameters]\n\"Bad block handling type\" = 221\n" +
                             PartitionParams(four, 16, 1) + sockets;
    const Job k = RunJob("v2-four", job4);
    ASSERT_EQ(k.run.status, 0) << k.run.out << k.run.err;
    ExpectDumps("v2-four", image, four, 0, model, 13);
}

// Erased pages of the image (main and spare all 0xFF) are not programmed under 153, yet
// verify passes over them; a page with one byte programmed is written.
TEST_F(NandhostQmpVariantsTest, MlcSchemeVerifiesTheErasedPagesItLeftOut) {
    const std::vector<Partition> parts = {{0, 9, 6}};
    Bytes image = MakeImage(6);
    for (std::uint32_t page : {3u, 64u + 10u, 64u + 11u})
        std::fill_n(image.begin() + std::ptrdiff_t(page * kPageBytes), kPageBytes, 0xFF);
    std::fill_n(image.begin() + std::ptrdiff_t(5 * kPageBytes), kPageBytes, 0xFF);
    image[5 * kPageBytes + 100] = 0xFE;
    WriteBytes("img.bin", image);
    const std::string job = std::string("image = \"../img.bin\"\n") + kAllSteps +
                            "dump_blocks = [0, 11]\nread_socket = 2\n[parameters]\n"
                            "\"Bad block handling type\" = 153\n" +
                            PartitionParams(parts, 16, 1) + "[socket.1]\n[socket.2]\nbad_blocks = [1]\n";
    const Job j = RunJob("mlc", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    for (const auto& step : j.report["steps"].items)
        EXPECT_EQ(step["code"].U(), 0u) << step["step"].S();
    ExpectNoAddressErrors(j.report);
    // Six blocks of 64 pages, three of them erased in the image: the simulator saw 381
    // pages programmed on each socket.
    EXPECT_EQ(hosttest::DeviceWork(j.report, "program", 1, "pages_programmed"), 6u * 64 - 3);
    EXPECT_EQ(hosttest::DeviceWork(j.report, "program", 2, "pages_programmed"), 6u * 64 - 3);
    const Socket model[4] = {{}, {{1}, {}, false}, {}, {}};
    ExpectDumps("mlc", image, parts, 0, model, 11, 2);
}

} // namespace
