// The reserved-area replacement scheme on this device, whole: "Bad Block Table Size" 20
// puts the reserved area on blocks 2026-2047. The image is the whole device, with data
// only in its first blocks and its last two (the table templates); the rest is a hole
// of the file (main bytes only, the host adding the spare bytes). Each socket's top 22 blocks are compared
// byte for byte with a model of the replacements and the table pages written here from the tables'
// definitions.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "support/MtkSpareReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBlocks = 2048, kRba = 2026, kDataBlocks = 10;

class NandhostMtkWspTest : public hosttest::NandhostJobTest {
protected:
    // Pattern blocks 0-9 and 2046-2047 (the pattern's blocks 10 and 11), main bytes only:
    // the host adds erased spare bytes, so the hole between (zeros) carries no marks.
    // Returns the pattern as the device receives it, spare bytes erased.
    Bytes WriteImage() {
        Bytes pattern = hosttest::MakeImage(kDataBlocks + 2);
        Bytes main;
        for (std::size_t page = 0; page < pattern.size() / kPageBytes; ++page) {
            std::uint8_t* p = pattern.data() + page * kPageBytes;
            main.insert(main.end(), p, p + kMainBytes);
            std::fill(p + kMainBytes, p + kPageBytes, 0xFF);
        }
        constexpr std::size_t kMainBlock = 64 * kMainBytes;
        std::ofstream f(Dir() / "img.bin", std::ios::binary);
        f.write(reinterpret_cast<const char*>(main.data()), std::streamsize(kDataBlocks * kMainBlock));
        f.seekp(std::streamoff(kBlocks - 2) * std::streamoff(kMainBlock));
        f.write(reinterpret_cast<const char*>(main.data() + kDataBlocks * kMainBlock),
                std::streamsize(2 * kMainBlock));
        return pattern;
    }
    static std::string JobToml(std::uint32_t bbtSize, const std::string& steps, const std::string& sockets) {
        return "image = \"../img.bin\"\nimage_layout = \"main\"\n" + steps +
               "dump_blocks = [2026, 2047]\n[parameters]\n\"Bad block handling type\" = 148\n"
               "\"Bad Block Table Size\" = " +
               std::to_string(bbtSize) + "\n\"Bit Mask Table Size\" = 256\n" + sockets;
    }
};

struct WspSocket {
    std::set<std::uint32_t> bad;
    std::map<std::uint32_t, std::uint32_t> replaced; // image block -> device block
    std::uint32_t nextFree;
    std::uint32_t table0, table1;
};

// Host sockets 1-4.
const WspSocket kSockets[4] = {
    {{5, 7}, {{5, 2026}, {7, 2027}}, 2028, 2047, 2046},
    {{5, 7, 2026}, {{5, 2027}, {7, 2028}}, 2029, 2047, 2046},
    {{2047}, {}, 2026, 2046, 2045},
    {{}, {}, 2026, 2047, 2046},
};

// The table page of a table block: the template page (image block 2046 or 2047 = pattern
// block 10 or 11) with its field and fresh spare codes.
void PutTablePages(Bytes& dump, const Bytes& pattern, const WspSocket& s, std::uint32_t patternBlk,
                   std::uint32_t phys) {
    std::copy_n(pattern.begin() + std::ptrdiff_t(patternBlk * kBlockBytes), kBlockBytes,
                dump.begin() + std::ptrdiff_t((phys - kRba) * kBlockBytes));
    std::uint8_t* blk = dump.data() + (phys - kRba) * kBlockBytes;
    std::uint8_t* p0 = blk;
    p0[12] = std::uint8_t(s.nextFree);
    p0[13] = std::uint8_t(s.nextFree >> 8);
    std::uint8_t* p3 = blk + 3 * kPageBytes;
    std::fill_n(p3, 256, 0xFF);
    for (const auto& [user, repl] : s.replaced)
        p3[user / 8] = std::uint8_t(p3[user / 8] & ~(1u << (user % 8)));
    std::uint8_t* p4 = blk + 4 * kPageBytes;
    std::fill_n(p4, 20, 0xFF);
    std::uint32_t at = 0;
    for (std::uint32_t b : s.bad)
        if (b < kRba) {
            p4[at++] = std::uint8_t(b);
            p4[at++] = std::uint8_t(b >> 8);
        }
    for (std::uint8_t* p : {p0, p3, p4})
        mtkref::WspSpare(p, kMainBytes);
}

Bytes Expected(const Bytes& pattern, const WspSocket& s) {
    Bytes dump = partjob::BlankDump(s.bad, {}, kRba, kBlocks - 1);
    for (const auto& [user, repl] : s.replaced)
        partjob::PutImageBlock(dump, kRba, pattern, user, repl);
    PutTablePages(dump, pattern, s, kDataBlocks, s.table1);
    PutTablePages(dump, pattern, s, kDataBlocks + 1, s.table0);
    return dump;
}

TEST_F(NandhostMtkWspTest, ReplacementsAndTablesOnFourSockets) {
    const Bytes pattern = WriteImage();
    std::string sockets;
    for (unsigned n = 1; n <= 4; ++n)
        sockets += hosttest::SocketToml(n, kSockets[n - 1].bad);
    const Job j = RunJob(
        "wsp",
        JobToml(20, "steps = [\"powerup\", \"erase\", \"program\", \"verify\", \"powerdown\"]\n", sockets));
    EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-2025, 2046-2047");
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass");
        const Bytes dump = ReadBytes(OutDir("wsp") / ("socket-" + std::to_string(n) + ".dump"));
        EXPECT_TRUE(SameBytes(dump, Expected(pattern, kSockets[n - 1])));
    }
    // Socket 1 spelled out: 2028 at bytes 12-13, mask byte 0x5F, table entries 5 and 7.
    const Bytes d1 = ReadBytes(OutDir("wsp") / "socket-1.dump");
    const std::uint8_t* t = d1.data() + (2047 - kRba) * kBlockBytes;
    EXPECT_EQ(Bytes(t + 12, t + 14), (Bytes{0xEC, 0x07}));
    EXPECT_EQ(t[3 * kPageBytes], 0x5F);
    EXPECT_EQ(Bytes(t + 4 * kPageBytes, t + 4 * kPageBytes + 6), (Bytes{5, 0, 7, 0, 0xFF, 0xFF}));
}

TEST_F(NandhostMtkWspTest, ReservedAreaFromBlockZeroIsRefused) {
    WriteImage();
    const Job j = RunJob("wsp-uba", JobToml(2046, "steps = [\"powerup\"]\n", "[socket.1]\n"));
    EXPECT_EQ(j.run.status, 1);
    const auto& init = j.report["steps"][0];
    EXPECT_EQ(init["code"].U(), 553u);
    EXPECT_EQ(init["error_report"]["file"].S(), "..\\BBMgr_MTK_WSP");
    EXPECT_EQ(init["error_report"]["message"].S(), "UBA start block is in RBA area.");
}

// Each host memory request refused in turn: the scheme's own are 553 "Malloc is not
// successful." in its file, never a crash.
TEST_F(NandhostMtkWspTest, RefusedHostMemoryIsAConfigurationError) {
    WriteImage();
    const std::string base = JobToml(20, "steps = [\"powerup\"]\n", "");
    const auto refusals = FailMallocSweep("malloc", base, "[socket.1]\n", "..\\BBMgr_MTK_WSP", 1,
                                          [](const std::string& run, const Job& j, std::size_t) { EXPECT_NE(j.run.status, 0) << run; });
    for (const auto& r : refusals) {
        EXPECT_EQ(r.code, 553u) << r.request;
        EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
    }
    EXPECT_EQ(refusals.size(), 12u);
}

} // namespace
