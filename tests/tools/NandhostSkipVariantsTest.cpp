// The skip variants run as a user runs them: a job file, four sockets with their own bad
// blocks, the steps the case needs (no blank check where devices carry marks). Each
// socket's dump is compared byte for byte with the image where the scheme puts it, and the
// report's per-step device counts show the pages a scheme leaves out.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMainBytes = 2048;
constexpr std::size_t kPageBytes = hosttest::kDumpPageBytes;
constexpr std::size_t kBlockBytes = hosttest::kDumpBlockBytes;

// A device's blocks 0..n-1 as the test expects them, built up from erased.
struct DumpModel {
    explicit DumpModel(std::uint32_t blocks) : bytes(blocks * kBlockBytes, 0xFF) {}
    // The factory's mark (pages 0 and 1) at a spare byte.
    DumpModel& Mark(std::uint32_t blk, std::size_t spareByte = 0) {
        for (std::size_t p = 0; p < 2; ++p)
            bytes[blk * kBlockBytes + p * kPageBytes + kMainBytes + spareByte] = 0x00;
        return *this;
    }
    DumpModel& Put(const Bytes& image, std::uint32_t logical, std::uint32_t phys) {
        std::copy_n(image.begin() + std::ptrdiff_t(logical * kBlockBytes), kBlockBytes,
                    bytes.begin() + std::ptrdiff_t(phys * kBlockBytes));
        return *this;
    }
    DumpModel& BlankPage(std::uint32_t phys, std::uint32_t page) {
        std::fill_n(bytes.begin() + std::ptrdiff_t(phys * kBlockBytes + page * kPageBytes), kPageBytes, 0xFF);
        return *this;
    }
    // Image blocks 0..count-1 on the good blocks in order from `from`, skipping `bad`.
    DumpModel& Skip(const Bytes& image, std::uint32_t count, const std::set<std::uint32_t>& bad,
                    std::uint32_t from = 0, std::uint32_t firstLogical = 0) {
        std::uint32_t phys = from;
        for (std::uint32_t l = firstLogical; l < count; ++l, ++phys) {
            while (bad.count(phys))
                ++phys;
            if ((phys + 1) * kBlockBytes <= bytes.size())
                Put(image, l, phys);
        }
        return *this;
    }
    Bytes bytes;
};

std::string BadList(const std::vector<std::uint32_t>& blocks) {
    std::string s = "[";
    for (std::uint32_t b : blocks)
        s += (s.size() > 1 ? ", " : "") + std::to_string(b);
    return s + "]";
}

// Presets of one spare byte to 0x00 in pages 0 and 1 of each block: a mark where the
// engine's own bad_blocks key would not put one.
std::string MarkPresets(const std::vector<std::uint32_t>& blocks, std::size_t spareByte) {
    std::string s = "preset = [";
    bool first = true;
    for (std::uint32_t b : blocks)
        for (unsigned p = 0; p < 2; ++p) {
            s += std::string(first ? "" : ", ") + "{ block = " + std::to_string(b) +
                 ", page = " + std::to_string(p) + ", byte = " + std::to_string(kMainBytes + spareByte) +
                 ", bytes = [0x00] }";
            first = false;
        }
    return s + "]\n";
}

// Two preset lists as one socket's `preset` key.
std::string JoinPresets(const std::string& a, const std::string& b) {
    const std::string head = "preset = [";
    return a.substr(0, a.size() - 2) + ", " + b.substr(head.size());
}

std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t k = 0; k < count; ++k)
        v.push_back(first + k);
    return v;
}

class NandhostSkipVariantsTest : public hosttest::NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }
    // What host socket n's device did in the named step, from the JSON report.
    static std::uint64_t Work(const jsontest::Value& report, const std::string& step, unsigned socket,
                              const std::string& what) {
        return hosttest::DeviceWork(report, step, socket, what);
    }
    static std::string SocketOutcome(const jsontest::Value& report, unsigned socket) {
        return report["sockets"][socket - 1]["result"].S();
    }
};

// `rest` follows the scheme id inside [parameters]; top-level keys (read_socket) go in `top`.
std::string JobToml(unsigned id, const std::string& steps, const std::string& rest, unsigned lastDump = 11,
                    const std::string& top = "") {
    return "image = \"../img.bin\"\nsteps = [" + steps + "]\ndump_blocks = [0, " + std::to_string(lastDump) +
           "]\n" + top + "[parameters]\n\"Bad block handling type\" = " + std::to_string(id) + "\n" + rest;
}

const char kProgramSteps[] = "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"powerdown\"";

// ---- The report's device counts ----

// Every step reports per present socket the pages programmed and read and the blocks erased.
TEST_F(NandhostSkipVariantsTest, ReportCountsEachSocketsDeviceWorkPerStep) {
    WriteBytes("img.bin", MakeImage(2));
    const Job j =
        RunJob("counts", JobToml(1,
                                 "\"powerup\", \"erase\", \"program\", \"verify\", \"read\", "
                                 "\"powerdown\"",
                                 "\"BB: max allowed\" = 2040\n[socket.1]\n[socket.3]\nbad_blocks = [0]\n"));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(Work(j.report, "erase", 1, "blocks_erased"), 2048u);
    EXPECT_EQ(Work(j.report, "program", 1, "pages_programmed"), 128u);
    EXPECT_EQ(Work(j.report, "program", 1, "blocks_erased"), 0u);
    EXPECT_EQ(Work(j.report, "verify", 1, "pages_read"), 128u);
    EXPECT_EQ(Work(j.report, "verify", 1, "pages_programmed"), 0u);
    EXPECT_EQ(Work(j.report, "read", 1, "pages_read"), 128u);
    // Socket 3 failed at power-up: nothing more done there.
    EXPECT_EQ(Work(j.report, "program", 3, "pages_programmed"), 0u);
    for (const auto& s : j.report["steps"].items)
        if (s["outcome"].S() != "skipped") {
            EXPECT_EQ(s["devices"].items.size(), 2u) << s["step"].S();
        }
    EXPECT_NE(j.text.find("              socket 1: 128 pages programmed, 0 pages read, 0 blocks erased\n"),
              std::string::npos)
        << j.text;
}

// ---- Zoned skips ----

// Inside zone 0 the image skips the socket's bad blocks; 23 bad blocks in zone 1 fail the
// socket with the zone message, 22 pass; with the marker offset 1 the mark is read at spare
// byte 53 only: a block marked there is skipped and keeps its mark, one marked at byte 0
// only is erased and programmed.
TEST_F(NandhostSkipVariantsTest, ZonedSkipWithMarkerOffsetAndZoneLimit) {
    const Bytes image = MakeImage(8);
    WriteBytes("img.bin", image);
    const Job j = RunJob("zone", JobToml(21, kProgramSteps,
                                         "\"Bad Block Marker Offset\" = 1\n[socket.1]\n" +
                                             JoinPresets(MarkPresets({3}, 53), MarkPresets({5}, 0)) +
                                             "[socket.2]\n" + MarkPresets(Range(1024, 22), 53) +
                                             "[socket.3]\n" + MarkPresets({6, 9}, 53) + "[socket.4]\n" +
                                             MarkPresets(Range(1024, 23), 53)));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Too many bad blocks in DUT1 (Zone 1: 23 blks)"));
    EXPECT_EQ(SocketOutcome(j.report, 4), "fail");
    for (unsigned n = 1; n <= 3; ++n)
        EXPECT_EQ(SocketOutcome(j.report, n), "pass") << n;
    ExpectNoAddressErrors(j.report);
    EXPECT_EQ(j.report["sockets"][0]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{3});

    // Block 5, marked at spare byte 0 only, is no bad block under this offset: erased and
    // programmed like any other.
    EXPECT_TRUE(SameBytes(Dump("zone", 1), DumpModel(12).Mark(3, 53).Skip(image, 8, {3}).bytes));
    EXPECT_TRUE(SameBytes(Dump("zone", 2), DumpModel(12).Skip(image, 8, {}).bytes));
    EXPECT_TRUE(
        SameBytes(Dump("zone", 3), DumpModel(12).Mark(6, 53).Mark(9, 53).Skip(image, 8, {6, 9}).bytes));
    EXPECT_TRUE(SameBytes(Dump("zone", 4), DumpModel(12).bytes));
}

// The second zoned scheme: bad 5 puts image block 5 on 6; 25 bad blocks in zone 0 are more
// than the zone's 24 spare blocks and fail the socket with the zone message.
TEST_F(NandhostSkipVariantsTest, ZonedSkipTwoFailsAZoneOverItsSpareBlocks) {
    const Bytes image = MakeImage(8);
    WriteBytes("img.bin", image);
    const Job j = RunJob(
        "zone2", JobToml(54, kProgramSteps,
                         "[socket.1]\nbad_blocks = [5]\n[socket.2]\nbad_blocks = " + BadList(Range(1, 25)) +
                             "\n[socket.3]\nbad_blocks = [2, 7]\n[socket.4]\n"));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Too many bad blocks in DUT3 (Zone 0: 25 blks)"));
    EXPECT_EQ(SocketOutcome(j.report, 2), "fail");
    ExpectNoAddressErrors(j.report);
    EXPECT_TRUE(SameBytes(Dump("zone2", 1), DumpModel(12).Mark(5).Skip(image, 8, {5}).bytes));
    DumpModel failed(12);
    for (std::uint32_t b = 1; b < 12; ++b)
        failed.Mark(b);
    EXPECT_TRUE(SameBytes(Dump("zone2", 2), failed.bytes));
    EXPECT_TRUE(SameBytes(Dump("zone2", 3), DumpModel(12).Mark(2).Mark(7).Skip(image, 8, {2, 7}).bytes));
    EXPECT_TRUE(SameBytes(Dump("zone2", 4), DumpModel(12).Skip(image, 8, {}).bytes));
}

// ---- Page rules ----

// The listed pages of logical block 0 stay erased on every socket, wherever that block lands;
// the rest and logical block 1 are the image; the program counts are lower by the list.
TEST_F(NandhostSkipVariantsTest, MlcListsLeaveTheirPagesOfLogicalBlockZeroBlank) {
    const Bytes image = MakeImage(3);
    WriteBytes("img.bin", image);
    struct Case {
        unsigned id;
        std::vector<std::uint32_t> blank;
    };
    const std::vector<std::uint32_t> late = {4, 5, 6, 7, 8, 9};
    for (const Case& c : {Case{98, {2, 3, 4, 5}}, Case{138, late}, Case{176, late}, Case{186, late}}) {
        SCOPED_TRACE(c.id);
        const std::string name = "mlc" + std::to_string(c.id);
        const Job j =
            RunJob(name, JobToml(c.id,
                                 "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"read\", "
                                 "\"powerdown\"",
                                 "[socket.1]\nbad_blocks = [1]\n[socket.2]\nbad_blocks = "
                                 "[0]\n[socket.3]\n[socket.4]\nbad_blocks = [1, 2]\n",
                                 5, "read_socket = 2\n"));
        ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        EXPECT_EQ(SocketOutcome(j.report, 2), "fail");
        ExpectNoAddressErrors(j.report);
        const std::set<std::uint32_t> bad[4] = {{1}, {0}, {}, {1, 2}};
        for (unsigned n : {1u, 3u, 4u}) {
            DumpModel want(6);
            for (std::uint32_t b : bad[n - 1])
                want.Mark(b);
            want.Skip(image, 3, bad[n - 1]);
            for (std::uint32_t p : c.blank)
                want.BlankPage(0, p);
            EXPECT_TRUE(SameBytes(Dump(name, n), want.bytes)) << "socket " << n;
            EXPECT_EQ(Work(j.report, "program", n, "pages_programmed"), 3 * 64 - c.blank.size()) << n;
        }
    }
}

// Pages whose image bytes are 0xFF throughout are left out of programming (the count is
// lower by them), a page 0xFF but for one spare byte is programmed, and verify passes.
TEST_F(NandhostSkipVariantsTest, Mlc3LeavesOutAllBlankPagesOnly) {
    Bytes image = MakeImage(3);
    auto page = [&](std::uint32_t blk, std::uint32_t p) {
        return image.begin() + std::ptrdiff_t(blk * kBlockBytes + p * kPageBytes);
    };
    std::fill_n(page(0, 3), kPageBytes, 0xFF);
    std::fill_n(page(1, 1), kPageBytes, 0xFF);
    std::fill_n(page(2, 63), kPageBytes, 0xFF);
    std::fill_n(page(0, 5), kPageBytes, 0xFF);
    page(0, 5)[kMainBytes + 10] = 0x00;
    WriteBytes("img.bin", image);
    const Job j =
        RunJob("mlc3", JobToml(139,
                               "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"read\", "
                               "\"powerdown\"",
                               "[socket.1]\nbad_blocks = [2]\n[socket.2]\n[socket.3]\n"
                               "bad_blocks = [1]\n[socket.4]\n",
                               5, "read_socket = 3\n"));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    ExpectNoAddressErrors(j.report);
    const std::set<std::uint32_t> bad[4] = {{2}, {}, {1}, {}};
    for (unsigned n = 1; n <= 4; ++n) {
        DumpModel want(6);
        for (std::uint32_t b : bad[n - 1])
            want.Mark(b);
        EXPECT_TRUE(SameBytes(Dump("mlc3", n), want.Skip(image, 3, bad[n - 1]).bytes)) << n;
        EXPECT_EQ(Work(j.report, "program", n, "pages_programmed"), 3u * 64 - 3) << n;
        EXPECT_EQ(Work(j.report, "verify", n, "pages_read"), 3u * 64) << n;
    }
    EXPECT_TRUE(ReadBytes(OutDir("mlc3") / "readback.bin") == image);
}

// ---- Block-0 variants and the one-more skip ----

// A block bad on one socket keeps its factory state there and gets the image elsewhere.
TEST_F(NandhostSkipVariantsTest, IgnoreBadBlocksLeavesABadBlockAloneOnItsSocket) {
    const Bytes image = MakeImage(10);
    WriteBytes("img.bin", image);
    const Job j =
        RunJob("ignore", JobToml(273,
                                 "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"read\", "
                                 "\"powerdown\"",
                                 "[socket.1]\n[socket.2]\nbad_blocks = [2, 9]\n"
                                 "[socket.3]\nbad_blocks = [7]\n[socket.4]\n",
                                 11, "read_socket = 3\n"));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    ExpectNoAddressErrors(j.report);
    const std::set<std::uint32_t> bad[4] = {{}, {2, 9}, {7}, {}};
    for (unsigned n = 1; n <= 4; ++n) {
        DumpModel want(12);
        for (std::uint32_t b = 0; b < 10; ++b)
            if (!bad[n - 1].count(b))
                want.Put(image, b, b);
        for (std::uint32_t b : bad[n - 1])
            want.Mark(b);
        EXPECT_TRUE(SameBytes(Dump("ignore", n), want.bytes)) << n;
        EXPECT_EQ(Work(j.report, "program", n, "pages_programmed"), (10 - bad[n - 1].size()) * 64) << n;
    }
    // Read from socket 3: its dropped block 7 translates to block 0 there, so block 0's
    // pages come back in its place (kept so: the read follows the program's translation).
    Bytes want = image;
    std::copy(image.begin(), image.begin() + kBlockBytes, want.begin() + 7 * kBlockBytes);
    EXPECT_TRUE(SameBytes(ReadBytes(OutDir("ignore") / "readback.bin"), want));
}

// Only image block 0 is programmed, on each socket's first good block; the selection says so.
TEST_F(NandhostSkipVariantsTest, BlockZeroOnlyProgramsImageBlockZero) {
    const Bytes image = MakeImage(300);
    WriteBytes("img.bin", image);
    const Job j = RunJob("block0", JobToml(209, kProgramSteps,
                                           "[socket.1]\n[socket.2]\nbad_blocks = [1]\n[socket.3]\n"
                                           "[socket.4]\nbad_blocks = [3, 4]\n"));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0, 2047");
    ExpectNoAddressErrors(j.report);
    const std::set<std::uint32_t> bad[4] = {{}, {1}, {}, {3, 4}};
    for (unsigned n = 1; n <= 4; ++n) {
        DumpModel want(12);
        for (std::uint32_t b : bad[n - 1])
            want.Mark(b);
        EXPECT_TRUE(SameBytes(Dump("block0", n), want.Put(image, 0, 0).bytes)) << n;
        EXPECT_EQ(Work(j.report, "program", n, "pages_programmed"), 64u) << n;
    }
}

// Logical block 0 on physical block 0. The first scheme fails the socket whose block 0 is
// marked and erases the whole device; the second programs it there (its mark erased
// through the scheme's own erase, so the power-down's re-scan finds the block good and
// fails the socket) and erases only the blocks the image lands on. Both put image block 1
// on the block after a bad block 1.
TEST_F(NandhostSkipVariantsTest, BlockZeroVariantsKeepLogicalZeroOnBlockZero) {
    const Bytes image = MakeImage(4);
    WriteBytes("img.bin", image);
    const std::string sockets = "[socket.1]\n[socket.2]\nbad_blocks = [3]\n[socket.3]\nbad_blocks = [1]\n"
                                "preset = [{ block = 2040, page = 0, byte = 100, bytes = [0x00, 0x11] }]\n"
                                "[socket.4]\n" +
                                MarkPresets({0}, 0);
    for (unsigned id : {228u, 254u}) {
        SCOPED_TRACE(id);
        const std::string name = "omap" + std::to_string(id);
        const Job j = RunJob(name, JobToml(id, kProgramSteps, sockets, 3));
        ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        ExpectNoAddressErrors(j.report);
        EXPECT_EQ(SocketOutcome(j.report, 4), "fail");
        for (unsigned n = 1; n <= 3; ++n)
            EXPECT_EQ(SocketOutcome(j.report, n), "pass") << n;
        EXPECT_TRUE(SameBytes(Dump(name, 1), DumpModel(4).Skip(image, 4, {}).bytes));
        EXPECT_TRUE(SameBytes(Dump(name, 2), DumpModel(4).Mark(3).Skip(image, 3, {3}).bytes));
        EXPECT_TRUE(SameBytes(Dump(name, 3), DumpModel(4).Mark(1).Skip(image, 3, {1}).bytes));
        if (id == 228) {
            EXPECT_TRUE(LogHas(j.report, "Block 0 is bad on Skt4"));
            EXPECT_TRUE(SameBytes(Dump(name, 4), DumpModel(4).Mark(0).bytes));
            EXPECT_EQ(Work(j.report, "erase", 3, "blocks_erased"), 2047u);
        } else {
            EXPECT_FALSE(LogHas(j.report, "Block 0 is bad"));
            // The power-down's re-scan finds the block good now: socket 4 fails there alone.
            EXPECT_TRUE(LogHas(j.report, "Inconsistent Bad Block Info: Block 0 was 0x1, now it's 0x0\n"));
            const auto& failures = j.report["sockets"][3]["failures"];
            ASSERT_EQ(failures.items.size(), 1u);
            EXPECT_EQ(failures[0]["step"].S(), "PowerDown");
            EXPECT_EQ(failures[0]["operation"].S(), "READ");
            EXPECT_EQ(failures[0]["address"].U(), 0u);
            for (unsigned n = 1; n <= 3; ++n)
                EXPECT_TRUE(j.report["sockets"][n - 1]["failures"].items.empty()) << n;
            DumpModel want(4);
            want.Put(image, 0, 0).Skip(image, 3, {0}, 2, 1);
            EXPECT_TRUE(SameBytes(Dump(name, 4), want.bytes));
            // Only the blocks logical blocks 0-2007 land on.
            EXPECT_EQ(Work(j.report, "erase", 3, "blocks_erased"), 2008u);
        }
    }
}

// The block preset in socket 3's block 2040 is erased by the whole-device erase of the first
// block-0 scheme and survives the second's, which erases only the image's blocks.
TEST_F(NandhostSkipVariantsTest, BlockZeroVariantsEraseDifferently) {
    WriteBytes("img.bin", MakeImage(1));
    for (unsigned id : {228u, 254u}) {
        const std::string name = "erase" + std::to_string(id);
        const Job j =
            RunJob(name, "image = \"../img.bin\"\nsteps = [\"powerup\", \"erase\", \"powerdown\"]\n"
                         "dump_blocks = [2040, 2040]\n[parameters]\n\"Bad block handling type\" = " +
                             std::to_string(id) +
                             "\n[socket.3]\nbad_blocks = [1]\n"
                             "preset = [{ block = 2040, page = 0, byte = 100, bytes = [0x00, 0x11] }]\n");
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        Bytes want(kBlockBytes, 0xFF);
        if (id == 254) {
            want[100] = 0x00;
            want[101] = 0x11;
        }
        EXPECT_TRUE(SameBytes(Dump(name, 3), want)) << id;
    }
}

// The one-more skip places a short image exactly as "Skip Bad Blocks" does.
TEST_F(NandhostSkipVariantsTest, ReedSolomonSkipPlacesAsSkipBadBlocks) {
    WriteBytes("img.bin", MakeImage(3));
    const std::string sockets = "[socket.1]\nbad_blocks = [1]\n[socket.2]\nbad_blocks = [2, 3]\n[socket.3]\n"
                                "[socket.4]\nbad_blocks = [0]\n";
    const Job skip = RunJob("skip", JobToml(1, kProgramSteps, sockets, 7));
    const Job rs = RunJob("rs", JobToml(242, kProgramSteps, sockets, 7));
    EXPECT_EQ(rs.run.status, skip.run.status) << rs.run.out << rs.run.err;
    ExpectNoAddressErrors(rs.report);
    EXPECT_EQ(SocketOutcome(rs.report, 4), "fail");
    for (unsigned n = 1; n <= 4; ++n) {
        EXPECT_TRUE(SameBytes(Dump("rs", n), Dump("skip", n))) << n;
        EXPECT_EQ(SocketOutcome(rs.report, n), SocketOutcome(skip.report, n)) << n;
    }
}

} // namespace
