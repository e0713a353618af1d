// The DaVinci boot layout run as a user runs it: four sockets with different bad blocks
// through erase, blank check, program and verify; partitions 1 and 2 block for block with
// a bad block's data left out on its own socket only, partition 3 skipped; and an image
// without the boot signature refused by the program step, not by the blank check.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using partjob::BlankDump;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::LogHas;
using partjob::MakeImage;
using partjob::Partition;
using partjob::PartitionParams;
using partjob::PutImageBlock;
using partjob::SameBytes;
using partjob::Socket;
using partjob::Strings;
using NandhostDaVinciTest = partjob::PartitionJobTest;

constexpr char kSteps[] =
    "steps = [\"powerup\", \"idcheck\", \"erase\", \"blankcheck\", \"program\", \"verify\", \"powerdown\"]\n";

// Bytes 1-3 of page 0 of image block 1.
void Sign(Bytes& image, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    image[kBlockBytes + 1] = a;
    image[kBlockBytes + 2] = b;
    image[kBlockBytes + 3] = c;
}

std::string JobText(const std::vector<Partition>& parts, const std::string& sockets,
                    std::uint32_t lastBlock) {
    return std::string("image = \"../img.bin\"\n") + kSteps + "dump_blocks = [0, " +
           std::to_string(lastBlock) + "]\n[parameters]\n\"Bad block handling type\" = 284\n" +
           PartitionParams(parts, 16, 1) + sockets;
}

// Partitions 1 and 2 in place (a bad block holds only its factory mark), partition 3 on
// its good blocks from its Start.
Bytes Expected(const Bytes& image, const std::set<std::uint32_t>& bad) {
    const Socket socket{bad, {}, false};
    Bytes dump = partjob::ExpectedDump(image, {{20, 29, 8}}, 0, socket, 0, 29);
    for (std::uint32_t b = 0; b < 18; ++b)
        if (!bad.count(b))
            PutImageBlock(dump, 0, image, b, b);
    return dump;
}

TEST_F(NandhostDaVinciTest, BootAreaBlocksLeftOutOnlyWhereBad) {
    Bytes image = MakeImage(28);
    Sign(image, 0xED, 0xAC, 0xA1);
    WriteBytes("img.bin", image);
    const std::vector<Partition> parts = {{0, 9, 10}, {10, 19, 8}, {20, 29, 8}};
    // A block left out on some socket is written socket by socket, which costs: two of
    // them, in partition 1; the others' bad blocks lie in partition 3.
    const std::set<std::uint32_t> bad[4] = {{7}, {3, 20}, {25}, {22, 23}};
    const Job j = RunJob("davinci", JobText(parts,
                                            "[socket.1]\nbad_blocks = [7]\n"
                                            "[socket.2]\nbad_blocks = [3, 20]\n"
                                            "[socket.3]\nbad_blocks = [25]\n"
                                            "[socket.4]\nbad_blocks = [22, 23]\n",
                                            29));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-17, 20-27");
    // The blank check leaves each socket's bad boot-area blocks out, so it passes; the
    // signature is checked on the image's page, never on the check's erased probe.
    for (const auto& step : j.report["steps"].items) {
        EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();
        EXPECT_EQ(step["code"].U(), 0u) << step["step"].S();
    }
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << "socket " << n;
    ExpectNoAddressErrors(j.report);
    EXPECT_FALSE(LogHas(j.report, "Image does not have proper Signature-"));
    EXPECT_TRUE(LogHas(j.report, "Device bad block igored DUT 1 block#: 7"));
    EXPECT_TRUE(LogHas(j.report, "Device bad block igored DUT 2 block#: 3"));
    EXPECT_TRUE(LogHas(j.report, "SKT:2, Blocks mapped 20 --> 21"));
    EXPECT_TRUE(LogHas(j.report, "SKT:4, Blocks mapped 23 --> 25"));
    EXPECT_FALSE(LogHas(j.report, "Not used"));
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(Dump("davinci", n), Expected(image, bad[n - 1]))) << "socket " << n;
}

// A wrong signature passes the blank check and stops the program step after block 0,
// before block 1 is written.
TEST_F(NandhostDaVinciTest, UnsignedImageStopsTheProgramStep) {
    Bytes image = MakeImage(2);
    Sign(image, 0xED, 0xAC, 0xA2);
    WriteBytes("img.bin", image);
    const Job j = RunJob("unsigned", JobText({{0, 1, 2}}, "[socket.1]\n[socket.2]\n", 1));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(StepNames(j.report),
              (Strings{"Initialize done", "PowerUp done", "IDCheck done", "Erase done", "BlankCheck done",
                       "Program aborted", "Verify skipped", "PowerDown done"}));
    const auto& program = j.report["steps"][5];
    EXPECT_EQ(program["error_report"]["code"].U(), 552u);
    EXPECT_EQ(program["error_report"]["file"].S(), "..\\BBMgr_MPF_DaVinci");
    EXPECT_EQ(program["error_report"]["message"].S(), "Signature missing in image.");
    EXPECT_TRUE(LogHas(j.report, "Image does not have proper Signature- ED AC A2 "));
    ExpectNoAddressErrors(j.report);
    Bytes expected = BlankDump({}, {}, 0, 1);
    PutImageBlock(expected, 0, image, 0, 0);
    for (unsigned n = 1; n <= 2; ++n)
        EXPECT_TRUE(SameBytes(Dump("unsigned", n), expected)) << "socket " << n;
}

} // namespace
