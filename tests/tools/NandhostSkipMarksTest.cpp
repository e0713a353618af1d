// The skip variants with marks of their own, run as a user runs them: the three-position mark
// and the file system's three-byte mark set with presets where the factory would have put
// them, the large-page-only schemes refusing this device, and the read-back scheme reading
// devices that an earlier job programmed. Dumps and read-back images are compared byte for
// byte.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::BlankDump;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::PutImageBlock;
using Bytes = std::vector<std::uint8_t>;

// A block's mark as a factory writing several spare bytes leaves it: 0x00 at each of the
// bytes in pages 0 and 1.
struct Mark {
    std::uint32_t block;
    std::vector<std::size_t> spareBytes;
};

std::string Presets(const std::vector<Mark>& marks) {
    std::string s = "preset = [";
    bool first = true;
    for (const Mark& m : marks)
        for (unsigned p = 0; p < 2; ++p)
            for (std::size_t b : m.spareBytes) {
                s += std::string(first ? "" : ", ") + "{ block = " + std::to_string(m.block) +
                     ", page = " + std::to_string(p) + ", byte = " + std::to_string(kMainBytes + b) +
                     ", bytes = [0x00] }";
                first = false;
            }
    return s + "]\n";
}

void PutMarks(Bytes& dump, const std::vector<Mark>& marks) {
    for (const Mark& m : marks)
        for (std::size_t p = 0; p < 2; ++p)
            for (std::size_t b : m.spareBytes)
                dump[m.block * kBlockBytes + p * kPageBytes + kMainBytes + b] = 0x00;
}

// Blocks 0..last of a socket: the marks, and image blocks 0..count-1 skipping `bad`.
Bytes SkipDump(const Bytes& image, std::uint32_t count, const std::set<std::uint32_t>& bad,
               const std::vector<Mark>& marks, std::uint32_t last) {
    Bytes dump = BlankDump({}, {}, 0, last);
    PutMarks(dump, marks);
    std::uint32_t phys = 0;
    for (std::uint32_t l = 0; l < count; ++l, ++phys) {
        while (bad.count(phys))
            ++phys;
        PutImageBlock(dump, 0, image, l, phys);
    }
    return dump;
}

Bytes MarksOnly(const std::vector<Mark>& marks, std::uint32_t last) {
    Bytes dump = BlankDump({}, {}, 0, last);
    PutMarks(dump, marks);
    return dump;
}

const char kProgramSteps[] = "\"powerup\", \"idcheck\", \"erase\", \"program\", \"verify\", \"powerdown\"";

std::string JobToml(unsigned id, const std::string& steps, const std::string& rest, unsigned lastDump = 11,
                    const std::string& image = "../img.bin") {
    return "image = \"" + image + "\"\nsteps = [" + steps + "]\ndump_blocks = [0, " +
           std::to_string(lastDump) + "]\n[parameters]\n\"Bad block handling type\" = " + std::to_string(id) +
           "\n" + rest;
}

class NandhostSkipMarksTest : public hosttest::NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }
    static std::string Outcome(const jsontest::Value& report, unsigned socket) {
        return report["sockets"][socket - 1]["result"].S();
    }
    // Each failure of host socket n as "OPERATION address value".
    static std::vector<std::string> Failures(const jsontest::Value& report, unsigned socket) {
        std::vector<std::string> v;
        for (const auto& f : report["sockets"][socket - 1]["failures"].items)
            v.push_back(f["operation"].S() + " " + std::to_string(f["address"].U()) + " " +
                        std::to_string(f["value"].U()));
        return v;
    }
    static void ExpectRefused(const Job& j, const char* file, const std::string& message) {
        EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        const jsontest::Value& init = j.report["steps"][0];
        EXPECT_EQ(init["outcome"].S(), "aborted");
        EXPECT_EQ(init["error_report"]["code"].U(), 553u);
        EXPECT_EQ(init["error_report"]["file"].S(), file);
        EXPECT_EQ(init["error_report"]["message"].S(), message);
    }
};

// ---- Three-position mark ----

// With the Offset at 2 a block is bad only where spare bytes 0, 2 and 5 all carry a mark:
// such a block is skipped on its socket and keeps its bytes; one marked at 0 and 5 only, or
// at 2 and 5 only, is erased and programmed like any other.
TEST_F(NandhostSkipMarksTest, ThreePositionMarkSkipsOnlyFullyMarkedBlocks) {
    const Bytes image = MakeImage(8);
    WriteBytes("img.bin", image);
    const std::vector<Mark> s1 = {{3, {0, 2, 5}}, {5, {0, 5}}};
    const std::vector<Mark> s3 = {{2, {0, 2, 5}}, {9, {0, 2, 5}}};
    const std::vector<Mark> s4 = {{6, {2, 5}}};
    const Job j = RunJob("bbmark", JobToml(60, kProgramSteps,
                                           "\"Bad Block Marker Offset\" = 2\n[socket.1]\n" + Presets(s1) +
                                               "[socket.2]\n[socket.3]\n" + Presets(s3) + "[socket.4]\n" +
                                               Presets(s4)));
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(Outcome(j.report, n), "pass") << n;
    ExpectNoAddressErrors(j.report);
    EXPECT_EQ(j.report["sockets"][0]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{3});
    EXPECT_EQ(j.report["sockets"][2]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{2, 9}));
    EXPECT_TRUE(j.report["sockets"][3]["scheme_bad_blocks"].Numbers().empty());
    EXPECT_TRUE(SameBytes(Dump("bbmark", 1), SkipDump(image, 8, {3}, {{3, {0, 2, 5}}}, 11)));
    EXPECT_TRUE(SameBytes(Dump("bbmark", 2), SkipDump(image, 8, {}, {}, 11)));
    EXPECT_TRUE(SameBytes(Dump("bbmark", 3), SkipDump(image, 8, {2, 9}, s3, 11)));
    EXPECT_TRUE(SameBytes(Dump("bbmark", 4), SkipDump(image, 8, {}, {}, 11)));
}

// An Offset past the 32 codes and a missing one stop the job at initialisation; nothing is
// written.
TEST_F(NandhostSkipMarksTest, ThreePositionMarkRefusesItsOffset) {
    WriteBytes("img.bin", MakeImage(2));
    struct Case {
        const char* name;
        const char* parameters;
        const char* message;
    };
    const Case cases[] = {
        {"offset32", "\"Bad Block Marker Offset\" = 32\n", "Invalid setting for \"Bad Block Marker Offset\""},
        {"nooffset", "", "Missing parameter: Bad Block Marker Offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job j =
            RunJob(c.name, JobToml(60, kProgramSteps, std::string(c.parameters) + "[socket.1]\n", 1));
        ExpectRefused(j, "..\\BBMgr_Skip_BBMark", c.message);
        EXPECT_TRUE(SameBytes(Dump(c.name, 1), BlankDump({}, {}, 0, 1)));
    }
}

// ---- Large-page-only schemes ----

// This device's 128 spare bytes are more than the 64 words these schemes know: Initialize
// stops with 553, before any parameter of their own is missed; nothing is written.
TEST_F(NandhostSkipMarksTest, LargePageOnlySchemesRefuseThisDevice) {
    WriteBytes("img.bin", MakeImage(2));
    struct Case {
        unsigned id;
        const char* file;
    };
    for (const Case& c : {Case{88, "..\\BBMgr_Skip_Inventec"}, Case{94, "..\\BBMgr_Skip_RGB"},
                          Case{107, "..\\BBMgr_Skip_PrivateArea"}}) {
        SCOPED_TRACE(c.id);
        const std::string name = "large-" + std::to_string(c.id);
        const Job j = RunJob(name, JobToml(c.id, kProgramSteps, "[socket.1]\n[socket.3]\n", 1));
        ExpectRefused(j, c.file, "Only Large page devices supportted by this BBM now");
        for (unsigned n : {1u, 3u})
            EXPECT_TRUE(SameBytes(Dump(name, n), BlankDump({}, {}, 0, 1))) << n;
    }
}

// ---- EMP file system ----

// Block 1 marked at spare bytes 0, 1 and 5 on host socket 1 is its IFBS block: " IFBS block of
// DUT4 is bad" (socket index 3) and that socket alone failed; a block marked at byte 0 only
// is good and programmed; block 0 marked on host socket 4 fails it twice, by the acceptance
// check and as the MBBS block of DUT1; an ordinary bad block is skipped.
TEST_F(NandhostSkipMarksTest, EmpFailsSocketsWhoseBlock0Or1IsBad) {
    const Bytes image = MakeImage(8);
    WriteBytes("img.bin", image);
    const std::vector<Mark> s1 = {{1, {0, 1, 5}}};
    const std::vector<Mark> s2 = {{3, {0}}};
    const std::vector<Mark> s3 = {{4, {0, 1, 5}}};
    const std::vector<Mark> s4 = {{0, {0, 1, 5}}};
    const Job j = RunJob("emp", JobToml(146, kProgramSteps,
                                        "[socket.1]\n" + Presets(s1) + "[socket.2]\n" + Presets(s2) +
                                            "[socket.3]\n" + Presets(s3) + "[socket.4]\n" + Presets(s4)));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, " IFBS block of DUT4 is bad\n"));
    EXPECT_TRUE(LogHas(j.report, "Block 0 is bad on Skt4"));
    EXPECT_TRUE(LogHas(j.report, " MBBS block of DUT1 is bad\n"));
    EXPECT_FALSE(LogHas(j.report, "block of DUT2"));
    EXPECT_FALSE(LogHas(j.report, "block of DUT3"));
    EXPECT_EQ(Failures(j.report, 1), std::vector<std::string>{"READ 0 0"});
    EXPECT_EQ(Failures(j.report, 4), (std::vector<std::string>{"READ 0 1", "READ 0 0"}));
    EXPECT_EQ(Outcome(j.report, 1), "fail");
    EXPECT_EQ(Outcome(j.report, 2), "pass");
    EXPECT_EQ(Outcome(j.report, 3), "pass");
    EXPECT_EQ(Outcome(j.report, 4), "fail");
    ExpectNoAddressErrors(j.report);
    EXPECT_TRUE(SameBytes(Dump("emp", 1), MarksOnly(s1, 11)));
    EXPECT_TRUE(SameBytes(Dump("emp", 2), SkipDump(image, 8, {}, {}, 11)));
    EXPECT_TRUE(SameBytes(Dump("emp", 3), SkipDump(image, 8, {4}, s3, 11)));
    EXPECT_TRUE(SameBytes(Dump("emp", 4), MarksOnly(s4, 11)));
}

// ---- Read-back ----

// Devices programmed by an earlier job, then read by the read-back scheme from host socket 1.
// The earlier job programs with the read-back scheme itself, window 100-151 in place: its
// program pages are the read destinations, so only those blocks are written.
class NandhostReadBackTest : public NandhostSkipMarksTest {
protected:
    static constexpr std::uint32_t kBlocks = 152;

    void SetUp() override {
        NandhostSkipMarksTest::SetUp();
        m_image = MakeImage(kBlocks);
        WriteBytes("written.bin", m_image);
        const Job first = RunJob("earlier", JobToml(140, "\"powerup\", \"program\"",
                                                    "\"BBM RB: Read Chip Blocks From\" = 100\n"
                                                    "\"BBM RB: Total Read Blocks\" = 52\n[socket.1]\n",
                                                    kBlocks - 1, "../written.bin"));
        ASSERT_EQ(first.run.status, 0) << first.run.out << first.run.err;
        EXPECT_EQ(hosttest::DeviceWork(first.report, "program", 1, "pages_programmed"), 52u * 64u);
        Bytes device = BlankDump({}, {}, 0, kBlocks - 1);
        for (std::uint32_t b = 100; b < kBlocks; ++b)
            PutImageBlock(device, 0, m_image, b, b);
        ASSERT_TRUE(SameBytes(Dump("earlier", 1), device));
        std::filesystem::copy_file(OutDir("earlier") / "socket-1.dump", Dir() / "jobs" / "start.dump");
    }
    // A read job over an image of `imageBlocks` blocks; every socket starts from the earlier
    // dump, then `sockets` adds their keys.
    Job Read(const std::string& name, std::uint32_t imageBlocks, const std::string& parameters,
             const std::vector<std::string>& sockets = {"", "", "", ""}) {
        WriteBytes(name + ".bin", Bytes(imageBlocks * kBlockBytes, 0x11));
        std::string rest = parameters;
        for (unsigned n = 1; n <= 4; ++n)
            rest += "[socket." + std::to_string(n) + "]\ncontents = \"start.dump\"\n" + sockets[n - 1];
        return RunJob(name, "read_socket = 1\n" +
                                JobToml(140, "\"powerup\", \"read\"", rest, 0, "../" + name + ".bin"));
    }
    Bytes ReadBack(const std::string& name) const { return ReadBytes(OutDir(name) / "readback.bin"); }
    // Image blocks as the read leaves them: erased, then device block chip[k] in image block k
    // where chip[k] is given.
    Bytes Expected(std::uint32_t imageBlocks,
                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& put) {
        Bytes want(imageBlocks * kBlockBytes, 0xFF);
        for (const auto& [imageBlk, chip] : put)
            PutImageBlock(want, 0, m_image, chip, imageBlk);
        return want;
    }
    static void ExpectNoSocketFailed(const Job& j) {
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        for (unsigned n = 1; n <= 4; ++n) {
            EXPECT_EQ(Outcome(j.report, n), "pass") << n;
            EXPECT_TRUE(Failures(j.report, n).empty()) << n;
        }
        ExpectNoAddressErrors(j.report);
    }
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> Same(std::uint32_t from, std::uint32_t to) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> v;
        for (std::uint32_t b = from; b < to; ++b)
            v.push_back({b, b});
        return v;
    }

    Bytes m_image; // what the earlier job wrote to chip blocks 100-151
};

// Not moving, from 100 for 50: image blocks 100-149 read from chip blocks 100-149, the
// others left as the host gave them; only those pages are read.
TEST_F(NandhostReadBackTest, AWindowInPlace) {
    const Job j = Read("fixed", kBlocks,
                       "\"BBM RB: Read Chip Blocks From\" = 100\n\"BBM RB: Total Read Blocks\" = 50\n");
    ExpectNoSocketFailed(j);
    EXPECT_TRUE(SameBytes(ReadBack("fixed"), Expected(kBlocks, Same(100, 150))));
    EXPECT_EQ(hosttest::DeviceWork(j.report, "read", 1, "pages_read"), 50u * 64u);
    EXPECT_TRUE(LogHas(j.report,
                       "#100th ~ #149th blocks of the chip will located at the same location of the "
                       "image file.\n"));
}

// Moved: chip blocks 100-149 into image blocks 0-49. Chip block 120 is bad on host socket 3:
// its pages are read from no socket, and image block 20 stays as the host gave it. Chip block
// 25, bad on host socket 2, lies outside the window and does not keep image block 25 from
// being read. With "BBM RB: Read Bad Blocks" 1 block 120 is read like the others.
TEST_F(NandhostReadBackTest, AMovedWindowLeavesOutItsBadChipBlocksUnlessAsked) {
    const std::string moved = "\"BBM RB: Move Read Blocks\" = 1\n\"BBM RB: Read Chip Blocks From\" = 100\n"
                              "\"BBM RB: Total Read Blocks\" = 50\n";
    const std::vector<std::string> sockets = {"", "bad_blocks = [25]\n", "bad_blocks = [120]\n", ""};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> put;
    for (std::uint32_t l = 0; l < 50; ++l)
        put.push_back({l, 100 + l});

    const Job j = Read("moved", 60, moved, sockets);
    ExpectNoSocketFailed(j);
    EXPECT_EQ(j.report["sockets"][2]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{120});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> good = put;
    good.erase(good.begin() + 20);
    EXPECT_TRUE(SameBytes(ReadBack("moved"), Expected(60, good)));
    EXPECT_EQ(hosttest::DeviceWork(j.report, "read", 1, "pages_read"), 49u * 64u);

    const Job all = Read("moved-bad", 60, moved + "\"BBM RB: Read Bad Blocks\" = 1\n", sockets);
    ExpectNoSocketFailed(all);
    EXPECT_TRUE(SameBytes(ReadBack("moved-bad"), Expected(60, put)));
}

// Style 3 at location 5: spare byte 5 is the only mark. A block marked there on host socket 2
// is bad and read from no socket; one marked at spare byte 0 on host socket 3 is no bad
// block and is read.
TEST_F(NandhostReadBackTest, AMarkStyleMakesItsByteTheOnlyMark) {
    const std::vector<std::string> sockets = {"", Presets({{107, {5}}}), "bad_blocks = [109]\n", ""};
    const Job j = Read("style", 112,
                       "\"BBM RB: Read Chip Blocks From\" = 100\n\"BBM RB: Total Read Blocks\" = 12\n"
                       "\"BBM RB: BB Mark Style\" = 3\n\"BBM RB: BB Mark Location\" = 5\n",
                       sockets);
    ExpectNoSocketFailed(j);
    EXPECT_TRUE(LogHas(j.report, "BB mark located at #5th of spare area, style is 0x3\n"));
    EXPECT_EQ(j.report["sockets"][1]["scheme_bad_blocks"].Numbers(), std::vector<std::uint64_t>{107});
    EXPECT_TRUE(j.report["sockets"][2]["scheme_bad_blocks"].Numbers().empty());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> put = Same(100, 112);
    put.erase(put.begin() + 7);
    EXPECT_TRUE(SameBytes(ReadBack("style"), Expected(112, put)));
}

} // namespace
