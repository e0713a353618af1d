// "BBM ZIMG" run as a user runs it: fresh devices programmed with three partitions, the
// block heads in the first blocks of partitions 2 and 3, each socket's table and mirror in
// the two highest good blocks of the last four (whole devices against the model); the
// next job reading the tables back instead of the marks (a fresh socket among them
// refused, a spoiled main table served by its mirror, the mark scan that takes the
// scheme's own pages for bad blocks); the refusals through the host and its memory.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
constexpr std::uint32_t kMain = 2048, kHead = 0x20000;
const std::vector<partjob::Partition> kParts = {{0, 7, 4}, {8, 23, 8}, {24, 39, 8}};
const std::set<std::uint32_t> kBad[4] = {{}, {9, 2047}, {2, 2046, 2047}, {2045, 2046, 2047}};

// The four 32-byte chunks: the code of each sector of `over`, "AFM", the top line parities.
void Chunks(Bytes& page, const Bytes& over) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint8_t* c = page.data() + kMain + 32 * i;
        stm_ecc_gen(over.data() + 512 * i, c, 512);
        c[3] = 'A', c[4] = 'F', c[5] = 'M';
        c[6] = stm_afm_lp1617(over.data() + 512 * i);
    }
}

Bytes TablePage(const std::set<std::uint32_t>& bad, bool main) {
    Bytes natural(kMain, 0xFF);
    for (std::uint32_t b : bad)
        natural[b / 4] &= std::uint8_t(~(3u << (2 * (b % 4))));
    Bytes reversed = natural;
    for (std::size_t k = 0; k < reversed.size(); k += 4)
        std::reverse(reversed.begin() + std::ptrdiff_t(k), reversed.begin() + std::ptrdiff_t(k + 4));
    Bytes page(kPageBytes, 0xFF);
    std::copy(natural.begin(), natural.end(), page.begin());
    Chunks(page, reversed);
    std::memcpy(page.data() + kMain + 8, main ? "Bbt0\x01" : "1tbB\x01", 5);
    return page;
}

Bytes Head(const std::vector<std::uint32_t>& deltas) {
    Bytes h(kHead, 0x00);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (std::uint32_t b = 0; b < 4; ++b)
            h[at + b] = std::uint8_t(v >> (8 * b));
    };
    put(0, 0x01020304);
    for (std::size_t j = 0; j < deltas.size(); ++j)
        put(4 + 4 * j, deltas[j]);
    put(kHead - 4, crc32word(h.data(), kHead - 4));
    return h;
}

// The good block at or after `from` that is the `n`-th (from 0).
std::uint32_t Good(const std::set<std::uint32_t>& bad, std::uint32_t from, std::uint32_t n) {
    std::uint32_t b = from;
    for (;; ++b)
        if (!bad.count(b) && n-- == 0)
            return b;
}

// A socket's whole device: the partitions' data, the heads over their blocks, the tables.
Bytes Model(const Bytes& image, const std::set<std::uint32_t>& bad, bool failed) {
    Bytes want = partjob::ExpectedDump(image, kParts, 0, partjob::Socket{bad, {}, failed}, 0, 2047);
    if (failed)
        return want;
    for (std::uint32_t base : {8u, 24u}) {
        std::vector<std::uint32_t> deltas;
        for (std::uint32_t j = 0; j < 5; ++j)
            deltas.push_back(Good(bad, base, 3 + j) - Good(bad, base, 0));
        const Bytes head = Head(deltas);
        for (std::uint32_t k = 0; k < 3; ++k)
            for (std::uint32_t p = 0; p < 64; ++p) {
                Bytes page(kPageBytes, 0xFF);
                std::copy_n(head.begin() + std::ptrdiff_t(p * kMain), kMain, page.begin());
                Chunks(page, Bytes(page.begin(), page.begin() + kMain));
                std::copy(page.begin(), page.end(),
                          want.begin() + std::ptrdiff_t(Good(bad, base, k) * kBlockBytes + p * kPageBytes));
            }
    }
    std::uint32_t top = 2047;
    while (bad.count(top))
        --top;
    std::uint32_t mirror = top - 1;
    while (bad.count(mirror))
        --mirror;
    const Bytes m = TablePage(bad, true), mi = TablePage(bad, false);
    std::copy(m.begin(), m.end(), want.begin() + std::ptrdiff_t(top * kBlockBytes));
    std::copy(mi.begin(), mi.end(), want.begin() + std::ptrdiff_t(mirror * kBlockBytes));
    return want;
}

std::string Params(const std::string& extra) {
    return std::string("[parameters]\n\"Bad block handling type\" = 75\n") +
           partjob::PartitionParams(kParts, 16, 1) +
           "\"ZIMG: SwVersion\" = 0x01020304\n\"ZIMG: TotalBlocks\" = 5\n" + extra;
}

std::string Sockets(bool contents, const std::string& job = "zimg") {
    std::string s;
    for (unsigned n = 1; n <= 4; ++n) {
        if (contents && n == 4) {
            s += "[socket.4]\nbad_blocks = [5]\n";
            continue;
        }
        s += hosttest::SocketToml(n, kBad[n - 1]);
        if (contents)
            s += "contents = \"" + job + ".out/socket-" + std::to_string(n) + ".dump\"\n";
    }
    return s;
}

class NandhostZimgTest : public partjob::PartitionJobTest {};

TEST_F(NandhostZimgTest, TablesAndHeadsWrittenThenReadBack) {
    const Bytes image = hosttest::MakeImage(40);
    WriteBytes("img.bin", image);
    const Job a =
        RunJob("zimg", "image = \"../img.bin\"\n" +
                           Params("\"bad block detection\" = 2\n\"Check BB Marker In DataFile\" = 0\n") +
                           Sockets(false));
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_TRUE(hosttest::LogHas(a.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-3, 8-15, 24-31, 2046-2047");
    EXPECT_TRUE(hosttest::LogHas(a.report, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 2047 "));
    EXPECT_TRUE(hosttest::LogHas(a.report, "Dut 0 BB in the BBT area exceed 2, cause BBT to block 2043\n"));
    hosttest::ExpectNoAddressErrors(a.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const auto& socket = a.report["sockets"][n - 1];
        const bool failed = n == 4;
        EXPECT_EQ(socket["result"].S(), failed ? "fail" : "pass");
        if (failed) {
            ASSERT_EQ(socket["failures"].items.size(), 2u);
            for (const auto& f : socket["failures"].items) {
                EXPECT_EQ(f["operation"].S(), "PROGRAM");
                EXPECT_EQ(f["address"].U(), 2047u);
                EXPECT_EQ(f["value"].U(), 2043u);
            }
        }
        EXPECT_TRUE(hosttest::SameBytes(Dump("zimg", n), Model(image, kBad[n - 1], failed)));
    }
    const Bytes d2 = hosttest::ReadBlocks(OutDir("zimg") / "socket-2.dump", 2046, 2046);
    EXPECT_EQ(d2[2], 0xF3);
    EXPECT_EQ(d2[511], 0x3F);

    // The next job reads the tables: the third socket's from 2045, the third page read.
    const std::string head = "steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n";
    const Job b = RunJob("zimg-b", head + Params("\"bad block detection\" = 1\n") + Sockets(true));
    EXPECT_TRUE(hosttest::LogHas(b.report, "Fresh and Reprogram devices are mixed 2"));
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
    EXPECT_EQ(s4["failures"][0]["address"].U(), 0x4242u);
    EXPECT_EQ(s4["failures"][0]["value"].U(), 1u);

    // Socket 1's main table spoiled: its mirror serves, and it is not taken for fresh.
    std::string spoiled = Sockets(true);
    const std::string at = "contents = \"zimg.out/socket-1.dump\"\n";
    spoiled.insert(spoiled.find(at) + at.size(),
                   "preset = [{ block = 2047, page = 0, byte = 2056, bytes = [0x00] }]\n");
    const Job c = RunJob("zimg-c", head + Params("\"bad block detection\" = 1\n") + spoiled);
    EXPECT_EQ(c.report["sockets"][0]["result"].S(), "pass");
    EXPECT_TRUE(c.report["sockets"][0]["scheme_bad_blocks"].Numbers().empty());

    // Without the table style the mark scan takes the heads and tables for bad blocks.
    const Job d = RunJob("zimg-d", head + Params("\"bad block detection\" = 0\n") + Sockets(true));
    EXPECT_EQ(d.report["sockets"][0]["scheme_bad_blocks"].Numbers(),
              (std::vector<std::uint64_t>{8, 9, 10, 24, 25, 26, 2046, 2047}));
}

// With the check of the image's marks on, the engine refuses the pre-programmed table
// page: its first chunk's code byte is this device's mark byte.
TEST_F(NandhostZimgTest, MarkCheckRefusesTheTablePage) {
    WriteBytes("img.bin", hosttest::MakeImage(40));
    const Job j = RunJob("zimg-check", "image = \"../img.bin\"\n" + Params("") + Sockets(false));
    EXPECT_NE(j.run.status, 0);
    EXPECT_TRUE(hosttest::LogHas(j.report, "Datafile has invalid bad block mark: blk=2047, page=0\n"));
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(hosttest::DeviceWork(j.report, "program", n, "pages_programmed"), 0u) << n;
}

TEST_F(NandhostZimgTest, Refusals) {
    WriteBytes("short.bin", hosttest::MakeImage(20));
    const Job j = RunJob("zimg-short", "image = \"../short.bin\"\n" +
                                           Params("\"Check BB Marker In DataFile\" = 0\n") + "[socket.1]\n");
    EXPECT_NE(j.run.status, 0);
    hosttest::ExpectRefused(j.report, 553, "Image does not reach the block heads.", "..\\BBMgr_BBM_ZIMG");
}

// Every host memory request of Initialize and the power-up refused in turn: each one the
// scheme makes is a 553 naming it; then the first chunk buffer of the program step.
TEST_F(NandhostZimgTest, RefusedHostMemory) {
    WriteBytes("img.bin", hosttest::MakeImage(40));
    const std::string base =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n" +
        Params("\"Check BB Marker In DataFile\" = 0\n");
    const auto refusals = FailMallocSweep("zimg-mem", base, "[socket.1]\n[socket.2]\n", "..\\BBMgr_BBM_ZIMG");
    std::map<std::string, unsigned> texts;
    for (const auto& r : refusals) {
        EXPECT_EQ(r.code, 553u);
        ++texts[r.message];
    }
    EXPECT_EQ(texts["Malloc is not successful."], 25u);
    EXPECT_EQ(texts["Error while malloc for tmp_buff: no memory\n"], 8u);
    // The program step's first request: the first page's chunk buffer.
    const Job whole = RunJob("zimg-mem-all", base + "[socket.1]\n[socket.2]\n");
    const std::uint64_t n = whole.report["host"]["memory_requests"].U();
    const std::string program = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"powerdown\"]\n"
                                "dump_blocks = [0, 0]\n" +
                                Params("\"Check BB Marker In DataFile\" = 0\n");
    bool chunk = false;
    for (std::uint64_t k = n + 1; k <= n + 4 && !chunk; ++k) {
        const Job j =
            RunJob("zimg-mem-p" + std::to_string(k),
                   program + "[host]\nfail_malloc = " + std::to_string(k) + "\n[socket.1]\n[socket.2]\n");
        for (const auto& step : j.report["steps"].items)
            if (step.Has("error_report") && step["error_report"]["message"].S() == "No memory while Malloc")
                chunk = step["error_report"]["file"].S() == "..\\BBMgr_BBM_ZIMG";
    }
    EXPECT_TRUE(chunk);
}

} // namespace
