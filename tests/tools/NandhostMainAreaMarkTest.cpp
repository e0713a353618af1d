// The sixteen-partition scheme that reads its bad-block mark from the main area, run as a
// user runs it: "bad block detection" on, the mark at byte 10 of pages 0 and 1 of every
// block, one partition. A socket whose block holds 0x00 there has the block bad (left as
// it was, its data on the next block); the same byte one column further or one page
// later marks nothing. The programmed blocks, erased at byte 10 in the image, read good
// again at power-down.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace partjob;

class NandhostMainAreaMarkTest : public PartitionJobTest {};

// The partition's blocks (the data of all but the last ten) and the blocks dumped.
constexpr std::uint32_t kEnd = 99, kLength = 90, kLastDumped = 101;
constexpr std::uint32_t kMarkBlock = 50, kMarkByte = 10;

// One job, the cases on their own sockets: socket 2 has 0x00 at byte 10 of page 1 of
// block 50 (bad there only), socket 3 at byte 11 of that page, socket 4 at byte 10 of
// page 2 (neither compared: good, erased and programmed like every other block).
TEST_F(NandhostMainAreaMarkTest, AMainAreaMarkOnAReadPageMakesTheBlockBadOnThatSocketOnly) {
    Bytes image = MakeImage(kLength);
    for (std::uint32_t b = 0; b < kLength; ++b)
        for (std::size_t page : {0u, 1u})
            image[b * kBlockBytes + page * kPageBytes + kMarkByte] = 0xFF;
    WriteBytes("img.bin", image);
    const std::vector<Partition> parts = {{0, kEnd, kLength}};

    struct Preset {
        std::uint32_t page, byte;
    };
    const Preset presets[4] = {{0, 0}, {1, kMarkByte}, {1, kMarkByte + 1}, {2, kMarkByte}};
    std::string sockets = "[socket.1]\n";
    for (unsigned n = 2; n <= 4; ++n)
        sockets += "[socket." + std::to_string(n) + "]\npreset = [{ block = " + std::to_string(kMarkBlock) +
                   ", page = " + std::to_string(presets[n - 1].page) +
                   ", byte = " + std::to_string(presets[n - 1].byte) + ", bytes = [0x00] }]\n";
    const std::string job = std::string("image = \"../img.bin\"\n") +
                            "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"read\", "
                            "\"powerdown\"]\n"
                            "dump_blocks = [0, " +
                            std::to_string(kLastDumped) +
                            "]\nread_socket = 2\n"
                            "[parameters]\n\"Bad block handling type\" = 219\n\"bad block detection\" = 1\n"
                            "\"BBM location in Main Area\" = " +
                            std::to_string(kMarkByte) + "\n" + PartitionParams(parts, 16, 1) + sockets;
    const Job j = RunJob("mark", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    for (const auto& step : j.report["steps"].items)
        EXPECT_EQ(step["code"].U(), 0u) << step["step"].S();
    ExpectNoAddressErrors(j.report);
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-" + std::to_string(kLength - 1));
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << "socket " << n;
        const std::vector<std::uint64_t> bad =
            n == 2 ? std::vector<std::uint64_t>{kMarkBlock} : std::vector<std::uint64_t>{};
        EXPECT_EQ(j.report["sockets"][n - 1]["scheme_bad_blocks"].Numbers(), bad) << "socket " << n;
    }

    // The scheme's lines, in order, with the values it took.
    const std::vector<std::string> log = j.report["event_log"].Strings();
    const std::vector<std::string> lines = {
        "If use the BBM specified BBM detection, then:\n",
        "BB location in Main Area: #10(byte or word, depends on device, 0 based), takes #1 bytes\n",
        "In page #0 to #1, (0 based) of each block\n", "----------------------------------------------\n"};
    EXPECT_NE(std::search(log.begin(), log.end(), lines.begin(), lines.end()), log.end())
        << "the scheme's four lines";
    EXPECT_FALSE(LogHas(j.report, "Inconsistent")) << "the programmed blocks read good at power-down";

    for (unsigned n = 1; n <= 4; ++n) {
        Socket model;
        if (n == 2)
            model.bad = {kMarkBlock};
        Bytes want = ExpectedDump(image, parts, 0, model, 0, kLastDumped);
        if (n == 2) {
            // Neither erased nor programmed: the block keeps the preset byte, and carries
            // no factory mark.
            const auto block = want.begin() + std::ptrdiff_t(kMarkBlock * kBlockBytes);
            std::fill_n(block, kBlockBytes, 0xFF);
            block[std::ptrdiff_t(presets[1].page * kPageBytes + presets[1].byte)] = 0x00;
        }
        EXPECT_TRUE(SameBytes(Dump("mark", n), want)) << "socket " << n;
    }
    EXPECT_TRUE(SameBytes(ReadBytes(OutDir("mark") / "readback.bin"), image))
        << "socket 2 reads the image back";
}

} // namespace
