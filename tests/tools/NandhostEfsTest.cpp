// The EFS-style schemes run as a user runs them. The layout is the default one scaled
// down to a few blocks (boot/code partition 4 blocks, both FS starts at block 8, a 14-block
// image) so that every block of the dumps can be checked: the boot/code blocks on the good
// blocks from block 0, the EFS area on the good blocks from the device FS start, the
// blocks in between never programmed, sockets refused by each scheme's checks, layouts
// refused before anything is placed.
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using hosttest::ExpectNoAddressErrors;
using hosttest::kDumpBlockBytes;
using hosttest::kDumpPageBytes;
using hosttest::LogHas;
using hosttest::SameBytes;

constexpr std::uint32_t kImageBlocks = 14;
constexpr std::uint32_t kDumpLast = 15;

// A byte the device holds before the job (a `preset`).
struct Preset {
    std::uint32_t block, page, byte;
    std::uint8_t value;
};

// Image blocks firstImage..lastImage on the device blocks from firstPhys on.
struct Placed {
    std::uint32_t firstImage, lastImage, firstPhys;
};

struct Socket {
    std::set<std::uint32_t> bad;
    std::vector<Preset> presets;
    // What the socket should hold afterwards: the image blocks placed, and the presets the
    // erase left (blocks it did not erase).
    std::vector<Placed> placed;
    std::vector<Preset> kept;
};

Bytes ExpectedDump(const Bytes& image, const Socket& s) {
    Bytes dump = partjob::BlankDump(s.bad, {}, 0, kDumpLast);
    for (const Placed& p : s.placed)
        for (std::uint32_t b = p.firstImage; b <= p.lastImage; ++b)
            partjob::PutImageBlock(dump, 0, image, b, p.firstPhys + (b - p.firstImage));
    for (const Preset& k : s.kept)
        dump[k.block * kDumpBlockBytes + k.page * kDumpPageBytes + k.byte] = k.value;
    return dump;
}

std::string SocketsToml(const Socket (&sockets)[4]) {
    std::string out;
    for (unsigned n = 1; n <= 4; ++n) {
        const Socket& s = sockets[n - 1];
        out += "[socket." + std::to_string(n) + "]\n";
        out += hosttest::BadBlocksLine(s.bad);
        if (!s.presets.empty()) {
            out += "preset = [";
            for (const Preset& p : s.presets)
                out += "{ block = " + std::to_string(p.block) + ", page = " + std::to_string(p.page) +
                       ", byte = " + std::to_string(p.byte) + ", bytes = [" + std::to_string(p.value) + "] }, ";
            out += "]\n";
        }
    }
    return out;
}

std::string JobToml(unsigned scheme, std::uint32_t boot, std::uint32_t imageStart, std::uint32_t deviceStart,
                    const Socket (&sockets)[4], bool read = false) {
    return std::string("image = \"../img.bin\"\nsteps = [\"powerup\", \"erase\", \"program\", \"verify\", ") +
           (read ? "\"read\", " : "") + "\"powerdown\"]\ndump_blocks = [0, " + std::to_string(kDumpLast) +
           "]\nread_socket = 4\n[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) +
           "\n\"BB: max allowed\" = 40\n\"EFS: Device Start block\" = " + std::to_string(deviceStart) +
           "\n\"EFS: Image Start block\" = " + std::to_string(imageStart) +
           "\n\"EFS: Boot/Code Partition Size\" = " + std::to_string(boot) + "\n" + SocketsToml(sockets);
}

class NandhostEfsTest : public partjob::PartitionJobTest {
protected:
    void SetUp() override {
        PartitionJobTest::SetUp();
        if (IsSkipped())
            return;
        image = hosttest::MakeImage(kImageBlocks);
        WriteBytes("img.bin", image);
    }
    // Every step done, each socket's result and dump as the model says, no row beyond the
    // device.
    void ExpectJob(const std::string& name, const Job& j, const Socket (&sockets)[4],
                   const std::vector<std::string>& results) const {
        for (const auto& step : j.report["steps"].items)
            EXPECT_EQ(step["outcome"].S(), "done") << step["step"].S();
        for (unsigned n = 1; n <= 4; ++n) {
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << "socket " << n;
            EXPECT_TRUE(SameBytes(Dump(name, n), ExpectedDump(image, sockets[n - 1]))) << "socket " << n;
        }
        ExpectNoAddressErrors(j.report);
    }
    static void ExpectRefusedAtStartUp(const jsontest::Value& socket) {
        ASSERT_EQ(socket["failures"].items.size(), 1u);
        const auto& f = socket["failures"][0];
        EXPECT_EQ(f["operation"].S(), "READ");
        EXPECT_EQ(f["address"].U(), 0u);
        EXPECT_EQ(f["value"].U(), 1u);
    }

    Bytes image;
};

// Scheme 9 with the gap 4-7 and both FS starts at 8. Socket 4 has a bad block in the
// boot/code partition and one in the EFS area, socket 2 two below the FS start, one of them
// in the padding; socket 3's FS start block is bad and it is refused. The presets in the
// gap are erased and never programmed; a read of the gap gives erased pages.
TEST_F(NandhostEfsTest, MsmEfsPlacesBootAndEfsAreaAndRefusesABadStart) {
    const Socket sockets[4] = {
        {{}, {{5, 0, 0, 0x00}, {7, 3, 7, 0x11}}, {{0, 3, 0}, {8, 13, 8}}, {}},
        {{1, 6}, {}, {{0, 0, 0}, {1, 3, 2}, {8, 13, 8}}, {}},
        // Taken out at power-up: never erased, never programmed.
        {{8}, {{5, 0, 0, 0x00}}, {}, {{5, 0, 0, 0x00}}},
        {{2, 10}, {}, {{0, 1, 0}, {2, 3, 3}, {8, 9, 8}, {10, 13, 11}}, {}},
    };
    const Job j = RunJob("efs9", JobToml(9, 4, 8, 8, sockets, true));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-3, 8-2047");
    EXPECT_EQ(j.report["selection"]["erase"].S(), "0-2047");
    EXPECT_TRUE(LogHas(j.report, "Device FS Start block is bad on DUT 3."));
    ExpectRefusedAtStartUp(j.report["sockets"][2]);
    ExpectJob("efs9", j, sockets, {"pass", "pass", "fail", "pass"});

    const Bytes back = hosttest::ReadBytes(OutDir("efs9") / "readback.bin");
    ASSERT_EQ(back.size(), image.size());
    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        const auto from = back.begin() + std::ptrdiff_t(b * kDumpBlockBytes);
        const bool gap = b >= 4 && b < 8;
        if (gap)
            EXPECT_TRUE(std::all_of(from, from + kDumpBlockBytes, [](std::uint8_t v) { return v == 0xFF; }))
                << "image block " << b;
        else
            EXPECT_TRUE(std::equal(from, from + kDumpBlockBytes, image.begin() + (from - back.begin())))
                << "image block " << b;
    }
}

// Scheme 43 on the same sockets: the gap is placed after the boot/code blocks (erased
// there, never programmed) as far as the FS start; the gap blocks of sockets 2 and 4 that
// find no place below it (6 and 7) leave the erase selection at power-up, so socket 1's
// preset in block 7 stays. Socket 3's bad FS start is skipped: its EFS area starts at 9.
TEST_F(NandhostEfsTest, MsmEfsSkipCarriesTheGapAndSkipsABadStart) {
    const Socket sockets[4] = {
        {{}, {{5, 0, 0, 0x00}, {7, 3, 7, 0x11}}, {{0, 3, 0}, {8, 13, 8}}, {{7, 3, 7, 0x11}}},
        {{1, 6}, {}, {{0, 0, 0}, {1, 3, 2}, {8, 13, 8}}, {}},
        {{8}, {{5, 0, 0, 0x00}}, {{0, 3, 0}, {8, 13, 9}}, {}},
        {{2, 10}, {}, {{0, 1, 0}, {2, 3, 3}, {8, 9, 8}, {10, 13, 11}}, {}},
    };
    const Job j = RunJob("efs43", JobToml(43, 4, 8, 8, sockets));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-3, 8-2047");
    ExpectJob("efs43", j, sockets, {"pass", "pass", "pass", "pass"});
}

// A padding of three blocks (boot/code 5, FS start 8): scheme 56 refuses socket 1's four
// bad blocks, two of them in the EFS area, and takes socket 2's bad FS start; scheme 9
// takes socket 1 and refuses socket 2. Socket 4 fills the padding exactly.
TEST_F(NandhostEfsTest, Msm6280CountsEveryBadBlockAgainstThePadding) {
    const std::set<std::uint32_t> bad1 = {1, 3, 9, 11}, bad2 = {8}, bad4 = {5, 6, 7};
    const std::vector<Placed> plain = {{0, 4, 0}, {8, 13, 8}};
    const Socket for56[4] = {
        {bad1, {}, {}, {}},
        {bad2, {}, {{0, 4, 0}, {8, 13, 9}}, {}},
        {{}, {}, plain, {}},
        {bad4, {}, plain, {}},
    };
    const Job j = RunJob("efs56", JobToml(56, 5, 8, 8, for56));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Reserved block array too small, need:4 blocks on DUT1 \n"));
    ExpectRefusedAtStartUp(j.report["sockets"][0]);
    ExpectJob("efs56", j, for56, {"fail", "pass", "pass", "pass"});

    const Socket for9[4] = {
        {bad1, {}, {{0, 0, 0}, {1, 1, 2}, {2, 4, 4}, {8, 8, 8}, {9, 9, 10}, {10, 13, 12}}, {}},
        {bad2, {}, {}, {}},
        {{}, {}, plain, {}},
        {bad4, {}, plain, {}},
    };
    const Job k = RunJob("efs9-padding", JobToml(9, 5, 8, 8, for9));
    ASSERT_EQ(k.run.status, 1) << k.run.out << k.run.err;
    EXPECT_TRUE(LogHas(k.report, "Device FS Start block is bad on DUT 2."));
    ExpectRefusedAtStartUp(k.report["sockets"][1]);
    ExpectJob("efs9-padding", k, for9, {"pass", "fail", "pass", "pass"});
}

// Layouts that cannot be placed stop the job at initialisation with 553 from the scheme's
// file; nothing is written. Each message on scheme 9, the first also on 56 (scheme 9's
// code) and 43 (its own file).
TEST_F(NandhostEfsTest, ImpossibleLayoutsStopTheJob) {
    struct Case {
        unsigned scheme;
        const char* file;
        const char* parameters;
        const char* message;
    };
    const Case cases[] = {
        {9, "..\\BBMgr_QualcommEFS", "\"EFS: Device Start block\" = 1000\n",
         "Device FS start is less than the Image FS start."},
        {9, "..\\BBMgr_QualcommEFS", "\"EFS: Device Start block\" = 2048\n",
         "Invalid setting for \"EFS: Device Start block\""},
        {9, "..\\BBMgr_QualcommEFS", "\"EFS: Boot/Code Partition Size\" = 1024\n",
         "Invalid setting for \"EFS: Boot/Code Partition Size\""},
        {56, "..\\BBMgr_QualcommEFS", "\"EFS: Device Start block\" = 1000\n",
         "Device FS start is less than the Image FS start."},
        {43, "..\\BBMgr_QualcommSkipEFS", "\"EFS: Device Start block\" = 1000\n",
         "Device FS start is less than the Image FS start."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " " << c.parameters);
        const std::string name = "refused-" + std::to_string(c.scheme);
        const Job j = RunJob(name, "image = \"../img.bin\"\ndump_blocks = [0, 1]\n"
                                   "[parameters]\n\"Bad block handling type\" = " +
                                       std::to_string(c.scheme) + "\n" + c.parameters + "[socket.1]\n");
        ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        const auto& init = j.report["steps"][0];
        EXPECT_EQ(init["outcome"].S(), "aborted");
        EXPECT_EQ(init["error_report"]["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["file"].S(), c.file);
        EXPECT_EQ(init["error_report"]["message"].S(), c.message);
        EXPECT_TRUE(SameBytes(Dump(name, 1), Bytes(2 * kDumpBlockBytes, 0xFF)));
    }
}

} // namespace
