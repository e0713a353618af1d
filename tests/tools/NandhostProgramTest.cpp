// Jobs that write the devices, run by the command-line host as a user runs them: what
// each socket's dump holds byte for byte (the image placed around that socket's bad
// blocks by "Skip Bad Blocks", bad blocks as the factory left them, spare bytes
// included), the read-back image, and the failure reports an injected fault raises.
#include "DumpBytes.h"
#include "NandhostJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using hosttest::ReadBytes;
using hosttest::SameBytes;
using Bytes = std::vector<std::uint8_t>;
using Numbers = std::vector<std::uint64_t>;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr std::size_t kMainBytes = 2048;
constexpr std::size_t kPageBytes = 2176;
constexpr std::size_t kPages = 64;
constexpr std::size_t kBlockBytes = kPages * kPageBytes;
constexpr std::uint32_t kImageBlocks = 6;

// Every page differs from every other, spare bytes too; spare byte 0 of each page, where
// the factory marks a bad block, stays 0xFF as an image for this device must leave it.
Bytes MakeImage(std::uint32_t blocks) {
    Bytes image(blocks * kBlockBytes);
    for (std::size_t off = 0; off < image.size(); ++off) {
        const std::size_t page = off / kPageBytes;
        const std::size_t col = off % kPageBytes;
        image[off] = col == kMainBytes ? 0xFF : std::uint8_t(page * 37 + col * 11 + (col >> 8) * 3 + 1);
    }
    return image;
}

// 2048-byte pages as the host holds them: each followed by 128 spare bytes of 0xFF.
Bytes WithSpare(const Bytes& main) {
    Bytes image;
    for (std::size_t off = 0; off + kMainBytes <= main.size(); off += kMainBytes) {
        image.insert(image.end(), main.begin() + std::ptrdiff_t(off),
                     main.begin() + std::ptrdiff_t(off + kMainBytes));
        image.resize(image.size() + kPageBytes - kMainBytes, 0xFF);
    }
    return image;
}

// Which image pages a socket holds, by image block and page.
using Written = std::function<bool(std::uint32_t block, std::uint32_t page)>;

bool All(std::uint32_t, std::uint32_t) {
    return true;
}
bool None(std::uint32_t, std::uint32_t) {
    return false;
}

// The device blocks first..last of a socket whose scheme skips its bad blocks: image
// block k on the k-th good block, the written pages of it holding the image page with
// its spare bytes, everything else erased; each bad block keeps its factory marks.
Bytes ExpectedDump(const Bytes& image, const std::set<std::uint32_t>& bad, std::uint32_t first,
                   std::uint32_t last, const Written& written = All) {
    Bytes dump((last - first + 1) * kBlockBytes, 0xFF);
    const std::uint32_t imageBlocks = std::uint32_t(image.size() / kBlockBytes);
    std::uint32_t logical = 0;
    for (std::uint32_t phys = 0; phys <= last; ++phys) {
        const bool isBad = bad.count(phys) != 0;
        const bool holds = !isBad && logical < imageBlocks;
        if (phys >= first) {
            std::uint8_t* block = dump.data() + (phys - first) * kBlockBytes;
            if (isBad) {
                block[kMainBytes] = 0x00;
                block[kPageBytes + kMainBytes] = 0x00;
            }
            for (std::uint32_t p = 0; holds && p < kPages; ++p)
                if (written(logical, p))
                    std::copy_n(image.begin() + std::ptrdiff_t(logical * kBlockBytes + p * kPageBytes),
                                kPageBytes, block + p * kPageBytes);
        }
        if (!isBad)
            ++logical;
    }
    return dump;
}

// "Step OPERATION address form" of every failure report of a socket.
Strings Failures(const jsontest::Value& socket) {
    Strings s;
    for (const auto& f : socket["failures"].items)
        s.push_back(f["step"].S() + " " + f["operation"].S() + " " + f["address_hex"].S() + " " +
                    f["form"].S());
    return s;
}

class NandhostProgramTest : public hosttest::NandhostJobTest {
protected:
    void SetUp() override {
        NandhostJobTest::SetUp();
        if (IsSkipped())
            return;
        m_image = MakeImage(kImageBlocks);
        WriteBytes("img.bin", m_image);
        // The same image as 2048-byte pages: the host adds spare bytes of 0xFF.
        Bytes main;
        Bytes spareless = m_image;
        for (std::size_t p = 0; p < m_image.size() / kPageBytes; ++p) {
            main.insert(main.end(), m_image.begin() + std::ptrdiff_t(p * kPageBytes),
                        m_image.begin() + std::ptrdiff_t(p * kPageBytes + kMainBytes));
            std::fill_n(spareless.begin() + std::ptrdiff_t(p * kPageBytes + kMainBytes),
                        kPageBytes - kMainBytes, 0xFF);
        }
        WriteBytes("img-main.bin", main);
        m_spareless = spareless;
    }
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }

    Bytes m_image;     // pages with their spare bytes, as the job's image holds them
    Bytes m_spareless; // the same with every spare byte 0xFF
};

// Program, verify and read on four sockets with different bad blocks: each socket
// holds the image around its own bad blocks, in both image layouts and with the windows
// streamed to a streaming FPGA, and the read step brings back the image from the socket
// the job names.
TEST_F(NandhostProgramTest, SkipBadBlocksPlacesTheImageAroundEachSocketsBadBlocks) {
    const std::set<std::uint32_t> bad[4] = {{1}, {2, 3}, {}, {5, 7}};
    struct Case {
        const char* name;
        const char* layout;
        const char* file;
        unsigned readSocket;
        const char* extra; // further tables of the job file
    };
    const Case cases[] = {
        {"place-ps", "page+spare", "img.bin", 2, ""},
        {"place-main", "main", "img-main.bin", 4, ""},
        {"place-stream", "page+spare", "img.bin", 3,
         "[fpga]\nversion = 0xF117\nrevision = 1\n[host]\nstream_windows = true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job j =
            RunJob(c.name, std::string("image = \"../") + c.file + "\"\nimage_layout = \"" + c.layout +
                               "\"\nsteps = [\"powerup\", \"program\", \"verify\", \"read\"]\n"
                               "window_blocks = 4\ndump_blocks = [0, 9]\nread_socket = " +
                               std::to_string(c.readSocket) +
                               "\n[parameters]\n\"Bad block handling type\" = 1\n"
                               "[socket.1]\nbad_blocks = [1]\n[socket.2]\nbad_blocks = [2, 3]\n"
                               "[socket.3]\n[socket.4]\nbad_blocks = [7, 5]\n" +
                               c.extra);
        ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
        const Bytes& image = std::string(c.layout) == "main" ? m_spareless : m_image;
        for (unsigned n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            const jsontest::Value& s = j.report["sockets"][n - 1];
            EXPECT_EQ(s["result"].S(), "pass");
            EXPECT_EQ(s["address_errors"].U(), 0u);
            EXPECT_EQ(s["scheme_bad_blocks"].Numbers(), Numbers(bad[n - 1].begin(), bad[n - 1].end()));
            EXPECT_TRUE(SameBytes(Dump(c.name, n), ExpectedDump(image, bad[n - 1], 0, 9)));
        }
        // Two windows of 4 and 2 blocks for each of the three image steps.
        for (std::size_t k : {2u, 3u, 4u})
            EXPECT_EQ(j.report["steps"][k]["windows"].U(), 2u) << j.report["steps"][k]["step"].S();
        EXPECT_EQ(j.report["readback"]["socket"].U(), c.readSocket);
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir(c.name) / "readback.bin"), image));
    }
}

// A page that fails to program on socket 3 (device block 4 is image block 3 there, after
// its bad block 2), and the last page of the image on device block 6. The status of a
// page is read as the next page starts, so the report names that page; the last page
// of a window is checked after it and reported without an address. What the host
// answers decides what the socket holds afterwards and what verify still finds.
TEST_F(NandhostProgramTest, ProgramFailureIsReportedAndTheAnswerDecidesWhatTheSocketHolds) {
    struct Case {
        const char* answer;
        Strings steps;
        Written socket1, socket3;
        Strings failures3;
        const char* result1;
    };
    const Strings done{"Initialize done", "PowerUp done", "Program done", "Verify done", "PowerDown done"};
    const std::vector<Case> cases = {
        // Socket 3 stays in: it gets every page but the two that failed, and verify
        // finds both, each at its own page.
        {"continue",
         done,
         All,
         [](std::uint32_t b, std::uint32_t p) { return !(b == 3 && p == 5) && !(b == 5 && p == 63); },
         {"Program PROGRAM 0x00003006 next page", "Program PROGRAM 0x00000000 end of window",
          "Verify VERIFY 0x00003005 page", "Verify VERIFY 0x0000503F page"},
         "pass"},
        // Socket 3 leaves the job at the first report: nothing after the failing page.
        {"take-out",
         done,
         All,
         [](std::uint32_t b, std::uint32_t p) { return b < 3 || (b == 3 && p < 5); },
         {"Program PROGRAM 0x00003006 next page"},
         "pass"},
        // The step ends at the report, before the next page starts on any socket.
        {"fail",
         {"Initialize done", "PowerUp done", "Program done", "Verify skipped", "PowerDown done"},
         [](std::uint32_t b, std::uint32_t p) { return b < 3 || (b == 3 && p <= 5); },
         [](std::uint32_t b, std::uint32_t p) { return b < 3 || (b == 3 && p < 5); },
         {"Program PROGRAM 0x00003006 next page"},
         "not done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string name = std::string("fail-") + c.answer;
        const Job j =
            RunJob(name, std::string("image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", "
                                     "\"verify\"]\ndump_blocks = [0, 9]\n[parameters]\n"
                                     "\"Bad block handling type\" = 1\n[host]\nmiscompare_answer = \"") +
                             c.answer +
                             "\"\n[socket.1]\n[socket.3]\nbad_blocks = [2]\n"
                             "program_fail = [{ block = 4, page = 5 }, { block = 6, page = 63 }]\n");
        EXPECT_EQ(j.run.status, 1);
        EXPECT_EQ(j.report["exit_status"].U(), 1u);
        EXPECT_EQ(StepNames(j.report), c.steps);
        const jsontest::Value& s1 = j.report["sockets"][0];
        const jsontest::Value& s3 = j.report["sockets"][2];
        EXPECT_EQ(s1["result"].S(), c.result1);
        EXPECT_EQ(Failures(s1), Strings{});
        EXPECT_EQ(s3["result"].S(), "fail");
        EXPECT_EQ(Failures(s3), c.failures3);
        const jsontest::Value& first = s3["failures"][0];
        EXPECT_EQ(first["value"].U(), 0xC0u); // ready and not write-protected, as the status was held to
        EXPECT_EQ(first["block"].U(), 3u);
        EXPECT_EQ(first["page"].U(), 6u);
        EXPECT_TRUE(SameBytes(Dump(name, 1), ExpectedDump(m_image, {}, 0, 9, c.socket1)));
        EXPECT_TRUE(SameBytes(Dump(name, 3), ExpectedDump(m_image, {2}, 0, 9, c.socket3)));
        EXPECT_NE(j.text.find("    failure in Program: PROGRAM (3) at 0x00003006, value 0x00C0, answer " +
                              std::string(c.answer == std::string("fail") ? "0" : "1") +
                              ": block 3, next page 6 (the page programmed before it failed)\n"),
                  std::string::npos)
            << j.text;
    }
}

// Bits that read back flipped fail verify on their socket at the image's block and
// page, in main and spare bytes alike; a read from that socket returns the flip, a
// read from another socket the image.
TEST_F(NandhostProgramTest, BitFlipsFailVerifyAndShowInTheReadBackOfThatSocket) {
    struct Case {
        unsigned readSocket;
        std::vector<std::pair<std::size_t, std::uint8_t>> flips; // image offset, bits
    };
    // Socket 1: device block 3 is image block 2 (block 1 is bad); main byte 100 of
    // page 9. Socket 2: spare byte 5 of page 2 of block 0, and block 4, which read
    // returns flipped but verify never reaches there: the socket is taken out at its
    // first report.
    const std::string job =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"read\", \"verify\"]\n"
        "dump_blocks = [0, 0]\n[parameters]\n\"Bad block handling type\" = 1\n"
        "[socket.1]\nbad_blocks = [1]\n"
        "bitflips = [{ block = 3, page = 9, byte = 100, mask = 0x01 }]\n"
        "[socket.2]\nbitflips = [{ block = 0, page = 2, byte = 2053, mask = 0x80 }, "
        "{ block = 4, page = 0, byte = 7, mask = 0x03 }]\n[socket.4]\n";
    const std::vector<Case> cases = {
        {1, {{2 * kBlockBytes + 9 * kPageBytes + 100, 0x01}}},
        {2, {{2 * kPageBytes + kMainBytes + 5, 0x80}, {4 * kBlockBytes + 7, 0x03}}},
        {4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readSocket);
        const std::string name = "flip-" + std::to_string(c.readSocket);
        const Job j = RunJob(name, "read_socket = " + std::to_string(c.readSocket) + "\n" + job);
        EXPECT_EQ(j.run.status, 1);
        const jsontest::Value& r = j.report;
        EXPECT_EQ(Failures(r["sockets"][0]), Strings{"Verify VERIFY 0x00002009 page"});
        EXPECT_EQ(Failures(r["sockets"][1]), Strings{"Verify VERIFY 0x00000002 page"});
        EXPECT_EQ(Failures(r["sockets"][3]), Strings{});
        EXPECT_EQ(r["sockets"][3]["result"].S(), "pass");
        Bytes want = m_image;
        for (const auto& [at, bits] : c.flips)
            want[at] ^= bits;
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir(name) / "readback.bin"), want));
        // The flips are in how the device reads, not in what it holds.
        EXPECT_TRUE(SameBytes(Dump(name, 2), ExpectedDump(m_image, {}, 0, 0)));
    }
}

// Erase wipes every good block and leaves bad ones as the factory marked them; a block
// that fails to erase keeps what it held, and the socket leaves the job there; blank
// check finds a bit that reads back programmed in an erased page.
TEST_F(NandhostProgramTest, EraseAndBlankCheckOnEverySocket) {
    const Job j = RunJob("erase", R"(image = "../img.bin"
steps = ["powerup", "program", "erase", "blankcheck"]
dump_blocks = [0, 7]
[parameters]
"Bad block handling type" = 1
[socket.1]
erase_fail = [3]
[socket.2]
bitflips = [{ block = 7, page = 3, byte = 50, mask = 0x10 }]
[socket.3]
bad_blocks = [4, 2000]
[socket.4]
bad_blocks = [5]
erase_fail = [5]
)");
    EXPECT_EQ(j.run.status, 1);
    EXPECT_EQ(StepNames(j.report), (Strings{"Initialize done", "PowerUp done", "Program done", "Erase done",
                                            "BlankCheck done", "PowerDown done"}));
    const jsontest::Value& s = j.report["sockets"];
    EXPECT_EQ(Failures(s[0]), Strings{"Erase ERASE 0x00003000 block"});
    EXPECT_EQ(s[0]["failures"][0]["block"].U(), 3u);
    // Word 50 of page 3 of block 7: the page's address plus the word index.
    EXPECT_EQ(Failures(s[1]), Strings{"BlankCheck BLANKCHECK 0x00007035 page + word index"});
    EXPECT_EQ(s[1]["failures"][0]["low"].U(), 3u + 50u);
    // A bad block is never erased, so its failing erase is never seen.
    for (unsigned k : {2u, 3u}) {
        EXPECT_EQ(s[k]["result"].S(), "pass");
        EXPECT_EQ(Failures(s[k]), Strings{});
    }

    const Bytes erased = ExpectedDump(m_image, {}, 0, 7, None);
    // Socket 1 was erased up to its failing block 3, which kept its image block; the
    // blocks after it were still to be erased when it left the job.
    EXPECT_TRUE(
        SameBytes(Dump("erase", 1),
                  ExpectedDump(m_image, {}, 0, 7, [](std::uint32_t b, std::uint32_t) { return b >= 3; })));
    EXPECT_TRUE(SameBytes(Dump("erase", 2), erased));
    EXPECT_TRUE(SameBytes(Dump("erase", 3), ExpectedDump(m_image, {4}, 0, 7, None)));
    EXPECT_TRUE(SameBytes(Dump("erase", 4), ExpectedDump(m_image, {5}, 0, 7, None)));
}

// A second job powers up on what the first one left (its dumps of the first ten blocks,
// the rest of each device erased) and verifies it without writing: every socket passes
// and ends as it started, except socket 3, where a byte of image block 2 was preset to
// other bits and verify finds it there. Socket 2 lists no factory bad blocks the second
// time: its dump still holds the 0x00 marks, so the scan finds the same blocks.
TEST_F(NandhostProgramTest, AJobStartsFromAnEarlierJobsDumpsAndAPresetByteFailsVerify) {
    const std::string head = "image = \"../img.bin\"\ndump_blocks = [0, 11]\n";
    const std::string skip = "[parameters]\n\"Bad block handling type\" = 1\n";
    const Job first = RunJob("first", head + "steps = [\"powerup\", \"program\"]\n" + skip +
                                          "[socket.1]\nbad_blocks = [1]\n[socket.2]\nbad_blocks = [2, 3]\n"
                                          "[socket.3]\n");
    ASSERT_EQ(first.run.status, 0) << first.run.out << first.run.err;
    const std::set<std::uint32_t> bad[3] = {{1}, {2, 3}, {}};
    for (unsigned n = 1; n <= 3; ++n) {
        // Shorter dumps: ten blocks of the device.
        Bytes d = Dump("first", n);
        d.resize(10 * kBlockBytes);
        WriteBytes("jobs/start-" + std::to_string(n) + ".dump", d);
    }
    // Image block 2 page 7 byte 100 is device block 2 on socket 3.
    const std::size_t flipped = 2 * kBlockBytes + 7 * kPageBytes + 100;
    const unsigned value = m_image[flipped] ^ 0x10u;
    const Job second = RunJob("second", head + "steps = [\"powerup\", \"verify\"]\n" + skip +
                                            "[socket.1]\ncontents = \"start-1.dump\"\nbad_blocks = [1]\n"
                                            "[socket.2]\ncontents = \"start-2.dump\"\n"
                                            "[socket.3]\ncontents = \"start-3.dump\"\n"
                                            "preset = [{ block = 2, page = 7, byte = 100, bytes = [" +
                                            std::to_string(value) + "] }]\n");
    EXPECT_EQ(second.run.status, 1) << second.run.out << second.run.err;
    EXPECT_EQ(StepNames(second.report),
              (Strings{"Initialize done", "PowerUp done", "Verify done", "PowerDown done"}));
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const jsontest::Value& s = second.report["sockets"][n - 1];
        EXPECT_EQ(s["contents"].S(), "jobs/start-" + std::to_string(n) + ".dump");
        EXPECT_EQ(s["scheme_bad_blocks"].Numbers(), Numbers(bad[n - 1].begin(), bad[n - 1].end()));
        EXPECT_EQ(s["result"].S(), n == 3 ? "fail" : "pass");
        EXPECT_EQ(Failures(s), n == 3 ? Strings{"Verify VERIFY 0x00002007 page"} : Strings{});
        EXPECT_EQ(s["address_errors"].U(), 0u);
        Bytes want = ExpectedDump(m_image, bad[n - 1], 0, 11);
        if (n == 3)
            want[flipped] = std::uint8_t(value);
        EXPECT_TRUE(SameBytes(Dump("second", n), want));
    }
    EXPECT_NE(second.text.find("  socket 2: PASS\n    contents: jobs/start-2.dump\n"), std::string::npos)
        << second.text;
}

// What a device starts with, in order: the contents file (here two blocks of other
// data, the rest erased), the factory marks of the job's bad block over it, then the
// presets in the file's order, the later of two on the same byte winning, a preset on
// a factory mark replacing it. Power-up only reads, so the dump shows all of it.
TEST_F(NandhostProgramTest, ContentsThenFactoryMarksThenPresetsInFileOrder) {
    const Bytes contents = MakeImage(2);
    fs::create_directories(Dir() / "jobs");
    WriteBytes("jobs/two.dump", contents);
    const Job j = RunJob("order", R"(steps = ["powerup"]
dump_blocks = [0, 3]
[parameters]
"Bad block handling type" = 1
[socket.4]
contents = "two.dump"
bad_blocks = [1, 3]
preset = [{ block = 0, page = 5, byte = 2046, bytes = [1, 2, 3, 4] },
          { block = 0, page = 5, byte = 2047, bytes = [0x99] },
          { block = 3, page = 0, byte = 2048, bytes = [0x5A] },
          { block = 2, page = 63, byte = 0, bytes = [0, 0xFF, 0x80] }]
)");
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    Bytes want(4 * kBlockBytes, 0xFF);
    std::copy(contents.begin(), contents.end(), want.begin());
    for (std::size_t block : {1u, 3u})
        for (std::size_t page : {0u, 1u})
            want[block * kBlockBytes + page * kPageBytes + kMainBytes] = 0x00;
    const std::size_t page5 = 5 * kPageBytes;
    want[page5 + 2046] = 1;
    want[page5 + 2047] = 0x99;
    want[page5 + 2048] = 3;
    want[page5 + 2049] = 4;
    want[3 * kBlockBytes + kMainBytes] = 0x5A;
    const std::size_t last = 2 * kBlockBytes + 63 * kPageBytes;
    want[last] = 0x00;
    want[last + 1] = 0xFF;
    want[last + 2] = 0x80;
    EXPECT_TRUE(SameBytes(Dump("order", 4), want));
}

// The example job as shipped, on the image ./do demo generates for it: four sockets
// with their own bad blocks, socket 3 failing a page program and leaving the job there.
TEST_F(NandhostProgramTest, ShippedExampleJobRunsAsItsReportSays) {
#ifdef NANDHOST_EXAMPLES
    fs::create_directories(Dir() / "jobs");
    fs::copy_file(fs::path(NANDHOST_EXAMPLES) / "demo.toml", Dir() / "jobs" / "demo.toml");
    ASSERT_EQ(Nandhost({"pattern", "jobs/demo-image.bin", "--blocks", "300", "--layout", "main"}).status, 0);
    const hosttest::Result run = Nandhost({"run", "jobs/demo.toml"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const jsontest::Value report = jsontest::Parse(hosttest::ReadText(OutDir("demo") / "report.json"));
    EXPECT_EQ(StepNames(report), (Strings{"Initialize done", "PowerUp done", "IDCheck done", "Erase done",
                                          "Program done", "Verify done", "Read done", "PowerDown done"}));
    const Bytes image = WithSpare(ReadBytes(Dir() / "jobs" / "demo-image.bin"));
    ASSERT_EQ(image.size(), 300 * kBlockBytes);
    const std::set<std::uint32_t> bad[4] = {{3, 77, 150}, {12}, {40, 41, 299}, {}};
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const jsontest::Value& s = report["sockets"][n - 1];
        EXPECT_EQ(s["scheme_bad_blocks"].Numbers(), Numbers(bad[n - 1].begin(), bad[n - 1].end()));
        // Device block 120 page 5 fails on socket 3: image block 118 there, reported
        // as the next page starts.
        EXPECT_EQ(s["result"].S(), n == 3 ? "fail" : "pass");
        EXPECT_EQ(Failures(s), n == 3 ? Strings{"Program PROGRAM 0x00076006 next page"} : Strings{});
        const Written written =
            n == 3 ? Written([](std::uint32_t b, std::uint32_t p) { return b < 118 || (b == 118 && p < 5); })
                   : All;
        EXPECT_TRUE(SameBytes(Dump("demo", n), ExpectedDump(image, bad[n - 1], 0, 309, written)));
    }
    EXPECT_EQ(report["readback"]["socket"].U(), 2u);
    EXPECT_TRUE(SameBytes(ReadBytes(OutDir("demo") / "readback.bin"), image));
#endif
}

} // namespace
