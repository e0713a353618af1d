// "Lexmark RBA style" (222) run as a user runs it. Job A programs a 16-block image on four
// sockets (reserve 3, the data-file mark check off): each socket's block 0 header and table
// page, the replaced blocks at the device's top; the whole-device dumps are checked block by
// block against a model written here. Job B powers A's devices up again with the table read
// back, and the cases around it show what the mark scan and the mark check make of them.
#include "ByteOrder.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"
#include "badblock/reserved/BBMgr_Lexmark_RBA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
using Blocks = std::set<std::uint32_t>;
using hosttest::LogHas;
using hosttest::SameBytes;

constexpr std::uint32_t kDevice = 2048, kImageBlocks = 16, kReserve = 3;
const Blocks kBad[4] = {{}, {5, 9}, {5, 2047}, {3, 7, 11, 2040}}; // by host socket
const char kFile[] = "..\\BBMgr_Lexmark_RBA";

Bytes Image() {
    Bytes image = hosttest::MakeImage(kImageBlocks);
    std::fill_n(image.begin() + std::ptrdiff_t(63 * kPageBytes + 1024), 256, std::uint8_t(0xFF));
    return image;
}

// The 16 code bytes over 512 page bytes (the bench's vectors pin them).
void PutCode(const std::uint8_t* at, std::uint8_t* code) {
    BBMgrLexmarkRBA::SectorCode(at, code);
}

// Replacement of each listed block: 2047, 2046, ... by rank.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Pairs(const Blocks& bad) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t b : bad)
        pairs.emplace_back(b, kDevice - 1 - std::uint32_t(pairs.size()));
    return pairs;
}

std::uint32_t Placed(const Blocks& bad, std::uint32_t log) {
    const auto pairs = Pairs(bad);
    for (std::uint32_t b = log;;) {
        const auto it = std::find_if(pairs.begin(), pairs.end(), [b](const auto& p) { return p.first == b; });
        if (it == pairs.end())
            return b;
        b = it->second;
    }
}

// Block 0 as a socket with these bad blocks receives it.
Bytes Block0(const Bytes& image, const Blocks& bad) {
    Bytes block(image.begin(), image.begin() + std::ptrdiff_t(kBlockBytes));
    std::uint8_t* p0 = block.data();
    StoreLE32(p0 + 68, 1 + 256 * 0xDA);
    StoreLE32(p0 + 72, 2048 * 64);
    StoreLE32(p0 + 76, kDevice * 2048 * 64);
    StoreLE32(p0 + 104, 40);
    StoreLE32(p0 + 108, 63 * 2048 + 1024);
    StoreLE32(p0 + 132, 2048);
    PutCode(p0, p0 + 2048);
    std::uint8_t* t = block.data() + 63 * kPageBytes;
    std::uint32_t k = 0;
    for (const auto& [b, r] : Pairs(bad))
        StoreLE32(t + 1024 + 4 * k++, b * 65536 + r);
    PutCode(t + 1024, t + 2048 + 32);
    return block;
}

// Device blocks first..last of host socket n after job A.
Bytes Expected(const Bytes& image, unsigned n, std::uint32_t first, std::uint32_t last) {
    const Blocks& bad = kBad[n - 1];
    Bytes dump = partjob::BlankDump(bad, {}, first, last);
    if (n == 4)
        return dump;
    const Bytes block0 = Block0(image, bad);
    for (std::uint32_t log = 0; log < kImageBlocks; ++log) {
        const std::uint32_t phys = Placed(bad, log);
        if (phys < first || phys > last)
            continue;
        const std::uint8_t* from = log == 0 ? block0.data() : image.data() + log * kBlockBytes;
        std::copy_n(from, kBlockBytes, dump.begin() + std::ptrdiff_t((phys - first) * kBlockBytes));
    }
    return dump;
}

std::string Params(std::uint32_t detection, std::uint32_t check = 0) {
    return "[parameters]\n\"Bad block handling type\" = 222\n\"Lex: Manufactory ID\" = 1\n"
           "\"Lex: Device ID\" = 0xDA\n\"Lex: Number of Reserved blocks\" = 3\n"
           "\"Check BB Marker In DataFile\" = " +
           std::to_string(check) + "\n\"bad block detection\" = " + std::to_string(detection) + "\n";
}

const std::string kStepsA =
    "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"read\", \"powerdown\"]\nread_socket = 3\n";

class NandhostLexmarkTest : public partjob::PartitionJobTest {
protected:
    void SetUp() override {
        partjob::PartitionJobTest::SetUp();
        image = Image();
        WriteBytes("img.bin", image);
    }
    std::string Sockets(const std::string& contentsJob = "") const {
        std::string s;
        for (unsigned n = 1; n <= 4; ++n) {
            s += hosttest::SocketToml(n, kBad[n - 1]);
            if (!contentsJob.empty())
                s += "contents = \"" + contentsJob + ".out/socket-" + std::to_string(n) + ".dump\"\n";
        }
        return s;
    }
    Bytes image;
};

TEST_F(NandhostLexmarkTest, TablesWrittenThenReadBack) {
    const Job a = RunJob("lex-a", "image = \"../img.bin\"\n" + kStepsA + Params(0) + Sockets());
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-2044");
    EXPECT_TRUE(LogHas(a.report, "Found too many bad blocks: 4, on DUT4, max allowed is 3 \n"));
    hosttest::ExpectNoAddressErrors(a.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const auto& socket = a.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), n == 4 ? "fail" : "pass");
        if (n == 4) {
            ASSERT_EQ(socket["failures"].items.size(), 1u);
            EXPECT_EQ(socket["failures"][0]["operation"].S(), "READ");
            EXPECT_EQ(socket["failures"][0]["address"].U(), 0u);
            EXPECT_EQ(socket["failures"][0]["value"].U(), 1u);
            EXPECT_EQ(hosttest::DeviceWork(a.report, "program", 4, "pages_programmed"), 0u);
        }
        // The whole device, a run of blocks at a time.
        const std::filesystem::path dump = OutDir("lex-a") / ("socket-" + std::to_string(n) + ".dump");
        for (std::uint32_t first = 0; first < kDevice; first += 256) {
            const std::uint32_t last = std::min(first + 255, kDevice - 1);
            EXPECT_TRUE(SameBytes(hosttest::ReadBlocks(dump, first, last), Expected(image, n, first, last)))
                << "blocks " << first << "-" << last;
        }
    }
    const Bytes d1 = hosttest::ReadBlocks(OutDir("lex-a") / "socket-1.dump", 0, 0);
    EXPECT_EQ(Bytes(d1.begin() + 68, d1.begin() + 80),
              (Bytes{0x01, 0xDA, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10}));
    EXPECT_EQ(Bytes(d1.begin() + 104, d1.begin() + 112), (Bytes{0x28, 0, 0, 0, 0x00, 0xFC, 0x01, 0x00}));
    EXPECT_EQ(Bytes(d1.begin() + 132, d1.begin() + 136), (Bytes{0x00, 0x08, 0x00, 0x00}));
    EXPECT_EQ(Bytes(d1.begin() + 136, d1.begin() + 2048), Bytes(image.begin() + 136, image.begin() + 2048));
    const Bytes t2 = hosttest::ReadBlocks(OutDir("lex-a") / "socket-2.dump", 0, 0);
    EXPECT_EQ(Bytes(t2.begin() + 63 * kPageBytes + 1024, t2.begin() + 63 * kPageBytes + 1032),
              (Bytes{0xFF, 0x07, 0x05, 0x00, 0xFE, 0x07, 0x09, 0x00}));
    const Bytes t3 = hosttest::ReadBlocks(OutDir("lex-a") / "socket-3.dump", 0, 0);
    EXPECT_EQ(Bytes(t3.begin() + 63 * kPageBytes + 1024, t3.begin() + 63 * kPageBytes + 1032),
              (Bytes{0xFF, 0x07, 0x05, 0x00, 0xFE, 0x07, 0xFF, 0x07}));
    // Socket 3's read-back: the image, block 0's two pages as programmed (block 5 from 2046).
    const Bytes back = hosttest::ReadBytes(OutDir("lex-a") / "readback.bin");
    Bytes want = image;
    const Bytes block0 = Block0(image, kBad[2]);
    std::copy(block0.begin(), block0.end(), want.begin());
    EXPECT_TRUE(SameBytes(
        Bytes(back.begin(), back.begin() + std::ptrdiff_t(std::min(back.size(), want.size()))), want));
    EXPECT_GE(back.size(), want.size());

    // Job B: A's devices with the table read back; socket 4, never programmed, is fresh.
    const Job b =
        RunJob("lex-b", "steps = [\"powerup\"]\ndump_blocks = [0, 0]\n" + Params(1) + Sockets("lex-a"));
    EXPECT_TRUE(LogHas(b.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_TRUE(LogHas(b.report, "Fresh and Reprogram devices are mixed 0"));
    for (unsigned n = 1; n <= 3; ++n) {
        const auto& socket = b.report["sockets"][n - 1];
        EXPECT_EQ(socket["result"].S(), "pass") << n;
        EXPECT_EQ(socket["scheme_bad_blocks"].Numbers(),
                  std::vector<std::uint64_t>(kBad[n - 1].begin(), kBad[n - 1].end()))
            << n;
    }
    const auto& s4 = b.report["sockets"][3];
    EXPECT_EQ(s4["result"].S(), "fail");
    ASSERT_EQ(s4["failures"].items.size(), 1u);
    EXPECT_EQ(s4["failures"][0]["operation"].S(), "READ");
    EXPECT_EQ(s4["failures"][0]["sockets"].Numbers(), std::vector<std::uint64_t>{4});
    EXPECT_EQ(s4["failures"][0]["address"].U(), 0x4242u);
    EXPECT_EQ(s4["failures"][0]["value"].U(), 1u);

    // Detection 0 on A's devices: the mark scan reads block 0's first code byte (0x00).
    const Job c =
        RunJob("lex-marks", "steps = [\"powerup\"]\ndump_blocks = [0, 0]\n" + Params(0) + Sockets("lex-a"));
    for (unsigned n = 1; n <= 3; ++n) {
        EXPECT_TRUE(LogHas(c.report, "Block 0 is bad on Skt" + std::to_string(n))) << n;
        EXPECT_EQ(c.report["sockets"][n - 1]["result"].S(), "fail") << n;
    }
}

// Fresh devices with the table style on: 2 falls back to the mark scan (the factory blocks),
// 1 fails every socket (a table of erased entries would hide them).
TEST_F(NandhostLexmarkTest, FreshDevicesWithDetectionOn) {
    const Job two =
        RunJob("lex-fresh2", "image = \"../img.bin\"\nsteps = [\"powerup\"]\ndump_blocks = [0, 0]\n" +
                                 Params(2) + Sockets());
    EXPECT_TRUE(LogHas(two.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    for (unsigned n = 1; n <= 3; ++n)
        EXPECT_EQ(two.report["sockets"][n - 1]["scheme_bad_blocks"].Numbers(),
                  std::vector<std::uint64_t>(kBad[n - 1].begin(), kBad[n - 1].end()))
            << n;
    const Job one =
        RunJob("lex-fresh1", "image = \"../img.bin\"\nsteps = [\"powerup\"]\ndump_blocks = [0, 0]\n" +
                                 Params(1) + Sockets());
    EXPECT_EQ(one.run.status, 1);
    EXPECT_TRUE(LogHas(one.report, "BB mark style As error met\n"));
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(one.report["sockets"][n - 1]["result"].S(), "fail") << n;
}

// With the data-file mark check on, block 0's first page carries 0x00 at the mark byte: the
// engine refuses it before anything is written.
TEST_F(NandhostLexmarkTest, MarkCheckRefusesBlockZero) {
    const Job j = RunJob("lex-check", "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\"]\n"
                                      "dump_blocks = [0, 0]\n" +
                                          Params(0, 1) + Sockets());
    EXPECT_EQ(j.run.status, 1);
    EXPECT_TRUE(LogHas(j.report, "Datafile has invalid bad block mark: blk=0, page=0\n"));
    bool refused = false;
    for (const auto& step : j.report["steps"].items)
        if (step["step"].S() == "Program")
            refused = step["code"].U() == 553u;
    EXPECT_TRUE(refused) << j.text;
    for (unsigned n = 1; n <= 3; ++n)
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 0u) << n;
}

TEST_F(NandhostLexmarkTest, RefusedSettingsWriteNothing) {
    struct Case {
        const char* name;
        std::string params;
        std::uint64_t line;
        const char* message;
    };
    const std::string p = Params(0);
    const Case cases[] = {
        {"no-maker", hosttest::EditParameter(p, "Lex: Manufactory ID", ""), 253,
         "Missed Special Feature 'Lex: Manufactory ID'"},
        {"no-device", hosttest::EditParameter(p, "Lex: Device ID", ""), 256,
         "Missed Special Feature 'Lex: Device ID'"},
        {"no-reserve", hosttest::EditParameter(p, "Lex: Number of Reserved blocks", ""), 261,
         "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        {"reserve-over", hosttest::EditParameter(p, "Lex: Number of Reserved blocks", "2049"), 263,
         "the value of 'Lex: Number of Reserved blocks' is over range!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefusedSettings(c.name, c.params, kFile, c.line, c.message);
    }
}

// Each host memory request of the scheme refused in turn: per socket the replacements, the
// table page and the page buffer, then the byte map.
TEST_F(NandhostLexmarkTest, RefusedMemory) {
    const auto refusals = FailMallocSweep(
        "lex-mem",
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\"]\ndump_blocks = [0, 0]\n" + Params(0),
        hosttest::SocketToml(1, Blocks{5}), kFile);
    for (const auto& r : refusals)
        EXPECT_EQ(r.step, "Initialize") << r.request;
    ASSERT_EQ(refusals.size(), 13u);
    EXPECT_EQ(refusals.back().code, 32u);
    EXPECT_EQ(refusals.back().message, "assert failed: m_BadBlockInfo_p");
    for (std::size_t k = 0; k + 1 < refusals.size(); ++k) {
        EXPECT_EQ(refusals[k].code, 553u) << k;
        EXPECT_EQ(refusals[k].message, "No Enough memory allocated\n") << k;
    }
}

} // namespace
