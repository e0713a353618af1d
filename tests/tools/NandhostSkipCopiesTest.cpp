// The schemes that place the image as "Skip Bad Blocks" does run a whole job through the
// command-line host exactly as that scheme does: the same device dumps byte for byte,
// the same read-back, the same steps, times, failure reports and event log; only the
// event-log line naming the scheme differs.
#include "NandhostJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using hosttest::ReadBytes;
using hosttest::ReadText;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPageBytes = 2176;
constexpr std::size_t kBlockBytes = 64 * kPageBytes;
constexpr std::uint32_t kImageBlocks = 3;

struct Copy {
    unsigned id;
    const char* name;
};

// Every scheme that must run a job as "Skip Bad Blocks" does.
const Copy kCopies[] = {
    {6, "Qualcomm MSM6100 style"},          {23, "Thales Navigation Skip"},
    {192, "Skip With Monahans ECC"},        {251, "Skip BCH24-EC"},
    {181, "Skip with Atmel BBM Largepage"}, {278, "Skip With 3 ByteECC"},
    {299, "Skip Bad Blocks with ECC"},
};

// Four sockets with bad blocks of their own, one of them failing a page program; every
// step. "BB: max allowed" keeps all but the first 8 blocks as the reserve, so the blank
// check covers those 8 blocks and not the whole device.
std::string JobFile(unsigned id) {
    return "image = \"../img.bin\"\n"
           "steps = [\"powerup\", \"idcheck\", \"erase\", \"blankcheck\", \"program\", \"verify\", "
           "\"read\", \"powerdown\"]\n"
           "dump_blocks = [0, 11]\n"
           "read_socket = 2\n"
           "[parameters]\n"
           "\"Bad block handling type\" = " +
           std::to_string(id) +
           "\n\"BB: max allowed\" = 2040\n"
           "[socket.1]\nbad_blocks = [1]\n"
           "[socket.2]\nbad_blocks = [2, 3]\n"
           "[socket.3]\nprogram_fail = [{ block = 2, page = 5 }]\n"
           "[socket.4]\nbad_blocks = [4, 6]\n";
}

// A report from its steps on, with the scheme's name put back as "Skip Bad Blocks".
std::string FromSteps(const std::string& report, const std::string& stepsKey, const char* name) {
    std::string r = report.substr(std::min(report.find(stepsKey), report.size()));
    const std::string line = std::string("Bad blocking scheme = ") + name;
    const std::size_t at = r.find(line);
    if (at != std::string::npos)
        r.replace(at, line.size(), "Bad blocking scheme = Skip Bad Blocks");
    return r;
}

class NandhostSkipCopiesTest : public hosttest::NandhostJobTest {};

TEST_F(NandhostSkipCopiesTest, EveryCopyRunsTheJobAsSkipBadBlocks) {
    // A small pattern image: every page differs, spare bytes included.
    Bytes image(kImageBlocks * kBlockBytes);
    for (std::size_t k = 0; k < image.size(); ++k)
        image[k] = k % kPageBytes == 2048 ? 0xFF : std::uint8_t(k / kPageBytes * 29 + k * 7 + 3);
    WriteBytes("img.bin", image);

    const Job skip = RunJob("skip", JobFile(1));
    ASSERT_EQ(skip.run.status, 1) << skip.run.out << skip.run.err;
    // The comparison means something: the job ran every step, socket 3 failed its page,
    // the others passed, and socket 2 read the image back.
    EXPECT_EQ(StepNames(skip.report).size(), 9u);
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_EQ(skip.report["sockets"][n - 1]["result"].S(), n == 3 ? "fail" : "pass") << n;
        EXPECT_EQ(skip.report["sockets"][n - 1]["address_errors"].U(), 0u) << n;
    }
    EXPECT_EQ(ReadBytes(OutDir("skip") / "readback.bin"), image);

    for (const Copy& c : kCopies) {
        SCOPED_TRACE(c.name);
        const std::string name = "id" + std::to_string(c.id);
        const Job j = RunJob(name, JobFile(c.id));
        EXPECT_EQ(j.run.status, skip.run.status) << j.run.out << j.run.err;
        for (unsigned n = 1; n <= 4; ++n) {
            const std::string dump = "socket-" + std::to_string(n) + ".dump";
            EXPECT_TRUE(ReadBytes(OutDir(name) / dump) == ReadBytes(OutDir("skip") / dump)) << dump;
        }
        EXPECT_TRUE(ReadBytes(OutDir(name) / "readback.bin") == ReadBytes(OutDir("skip") / "readback.bin"));
        EXPECT_NE(j.text.find(std::string("Bad blocking scheme = ") + c.name), std::string::npos);
        EXPECT_EQ(FromSteps(j.text, "steps:", c.name), FromSteps(skip.text, "steps:", "Skip Bad Blocks"));
        EXPECT_EQ(FromSteps(ReadText(OutDir(name) / "report.json"), "\"steps\"", c.name),
                  FromSteps(ReadText(OutDir("skip") / "report.json"), "\"steps\"", "Skip Bad Blocks"));
    }
}

} // namespace
