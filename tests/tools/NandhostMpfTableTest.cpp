// The MPF table schemes run as a user runs them, on images that reach the device's last
// blocks (sparse: data only where blocks are selected). "Generic MPF NFC IMX25 BBT": four
// table blocks on each socket's highest good blocks, the next job reading the main tables
// back. "Generic MPF NFC BBT ECC": the table pages with their four chunk parities, or the
// image's own pages when the image carries the tables. "MPF MECC": the 4-byte-code table
// pages and their read-back.
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "SparseImage.h"

#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::LogHas;
using hosttest::SameBytes;
using hosttest::SparseImage;
using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kPageBytes;
using partjob::Partition;
using Bad = std::set<std::uint32_t>;

constexpr std::uint32_t kDevBlocks = 2048;

const std::uint8_t kMainTemplate[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                        0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const std::uint8_t kMirrorTemplate[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                          0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// A chunk-layout table page before its codes: all 0xFF but the signature (with version
// and two 0xFF) at 512 and the socket's 00 entries (table byte t at t + 16 (t / 512)).
Bytes ChunkPage(const Bad& bad, bool mainPage) {
    Bytes page(kPageBytes, 0xFF);
    std::memcpy(page.data() + 512, mainPage ? kMainTemplate : kMirrorTemplate, 7);
    for (std::uint32_t b : bad)
        page[b / 4 + 16 * (b / 2048)] &= std::uint8_t(~(3u << (2 * (b % 4))));
    return page;
}

// The i.MX25 page: chunk 0's parity with a 3-bit last symbol (a 2048-block table fits
// chunk 0).
Bytes Imx25Page(const Bad& bad, bool mainPage) {
    Bytes page = ChunkPage(bad, mainPage);
    NfcChunkParity(page.data(), page.data() + 519, false);
    return page;
}

// The i.MX35 page: every chunk's parity with a 9-bit last symbol.
Bytes Imx35Page(const Bad& bad, bool mainPage) {
    Bytes page = ChunkPage(bad, mainPage);
    for (std::uint32_t c = 0; c < 4; ++c)
        NfcChunkParity(page.data() + 528 * c, page.data() + 528 * c + 519, true);
    return page;
}

// The MECC page: the 4-byte codes of chunks 0 and 1 at 519 and 1047, 1051-1055 erased.
Bytes MeccPage(const Bad& bad, bool mainPage) {
    Bytes page = ChunkPage(bad, mainPage);
    std::memcpy(page.data() + 519, (mainPage ? kMainTemplate : kMirrorTemplate) + 7, 9);
    ComputeECC_V1(page.data(), page.data() + 519, 0);
    ComputeECC_V1(page.data(), page.data() + 1047, 528);
    return page;
}

Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
}

void PutPage(Bytes& dump, std::uint32_t first, std::uint32_t blk, std::uint32_t page, const Bytes& p) {
    std::copy(p.begin(), p.end(),
              dump.begin() + std::ptrdiff_t((blk - first) * kBlockBytes + page * kPageBytes));
}

void PutBlock(Bytes& dump, std::uint32_t first, const std::uint8_t* block, std::uint32_t phys) {
    std::copy_n(block, kBlockBytes, dump.begin() + std::ptrdiff_t((phys - first) * kBlockBytes));
}

std::string SocketKeys(unsigned n, const Bad& bad, const std::string& more = "") {
    return hosttest::SocketToml(n, bad) + more;
}

std::string Params(unsigned scheme, const std::vector<Partition>& parts, const std::string& more) {
    return "[parameters]\n\"Bad block handling type\" = " + std::to_string(scheme) + "\n" +
           partjob::PartitionParams(parts, 16, 1) + more;
}

class NandhostMpfTableTest : public partjob::PartitionJobTest {
protected:
    // The failure reports of a socket as "OPERATION address value" texts.
    static std::vector<std::string> Failures(const Job& j, unsigned n) {
        std::vector<std::string> out;
        const auto& socket = j.report["sockets"][n - 1];
        EXPECT_EQ(socket["socket"].U(), n);
        if (socket.Has("failures"))
            for (const auto& f : socket["failures"].items)
                out.push_back(f["operation"].S() + " " + std::to_string(f["address"].U()) + " " +
                              std::to_string(f["value"].U()));
        return out;
    }
    Bytes DumpBlocks(const std::string& job, unsigned n, std::uint32_t first, std::uint32_t last) const {
        return hosttest::ReadBlocks(OutDir(job) / ("socket-" + std::to_string(n) + ".dump"), first, last);
    }
    static std::string Contents(const std::string& job, unsigned n) {
        return "contents = \"" + job + ".out/socket-" + std::to_string(n) + ".dump\"\n";
    }
};

// ---- Generic MPF NFC IMX25 BBT ----

const std::vector<Partition> kImx25Parts = {{0, 9, 8}, {2040, 2047, 2}};
const Bad kImx25Bad[4] = {{}, {2047}, {2043, 2044, 2045, 2046, 2047}, {5}};

// Fresh devices: the table logical blocks 2047..2044 on each socket's highest good blocks
// (2047 and 2046 the main and mirror tables, page 0 only; 2045 and 2044 the image's), a
// socket with five bad blocks at the top failed once for each table block. The next job
// on those devices reads the main tables only.
TEST_F(NandhostMpfTableTest, Imx25TablesOnTheHighestGoodBlocksThenReadBack) {
    const SparseImage image(kDevBlocks, {{0, 8}, {2044, 4}});
    image.Write(Dir() / "img.bin");
    std::string job =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n" +
        Params(252, kImx25Parts, "\"bad block detection\" = 2\n");
    for (unsigned n = 1; n <= 4; ++n)
        job += SocketKeys(n, kImx25Bad[n - 1]);
    const Job a = RunJob("imx25", job);
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-7, 2044-2047");
    EXPECT_TRUE(LogHas(a.report, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_TRUE(LogHas(a.report, "Too many bad (5) blocks in part 1 on DUT3"));
    hosttest::ExpectNoAddressErrors(a.report);

    // Physical blocks of logical 2047, 2046, 2045, 2044.
    const std::uint32_t phys[4][4] = {
        {2047, 2046, 2045, 2044}, {2046, 2045, 2044, 2043}, {}, {2047, 2046, 2045, 2044}};
    const Bytes low = hosttest::MakeImage(8);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const Bad& bad = kImx25Bad[n - 1];
        const bool failed = n == 3;
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), failed ? "fail" : "pass");
        if (failed) {
            EXPECT_EQ(Failures(a, n), std::vector<std::string>(4, "READ 5 17476"));
        } else {
            EXPECT_TRUE(Failures(a, n).empty());
        }
        EXPECT_TRUE(SameBytes(DumpBlocks("imx25", n, 0, 9),
                              partjob::ExpectedDump(low, {kImx25Parts[0]}, 0, {bad, {}, failed}, 0, 9)));
        Bytes top = partjob::BlankDump(bad, {}, 2040, 2047);
        if (!failed) {
            PutPage(top, 2040, phys[n - 1][0], 0, Imx25Page(bad, true));
            PutPage(top, 2040, phys[n - 1][1], 0, Imx25Page(bad, false));
            PutBlock(top, 2040, image.Block(2045), phys[n - 1][2]);
            PutBlock(top, 2040, image.Block(2044), phys[n - 1][3]);
        }
        EXPECT_TRUE(SameBytes(DumpBlocks("imx25", n, 2040, 2047), top));
    }
    // A clean socket's parities: an erased chunk's under each signature.
    const Bytes d1 = DumpBlocks("imx25", 1, 2046, 2047);
    EXPECT_EQ(Slice(d1, kBlockBytes + 512, 16), Bytes(kMainTemplate, kMainTemplate + 16));
    EXPECT_EQ(Slice(d1, 512, 16), Bytes(kMirrorTemplate, kMirrorTemplate + 16));

    // Socket 1 fresh, socket 2 as the first job left it (main table in 2046), sockets 3
    // and 4 with socket 4's devices, socket 3's main table spoiled: its intact mirror is
    // not taken.
    const std::string again = "steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n" +
                              Params(252, kImx25Parts, "\"bad block detection\" = 1\n") + "[socket.1]\n" +
                              "[socket.2]\n" + Contents("imx25", 2) + "[socket.3]\n" + Contents("imx25", 4) +
                              "preset = [{ block = 2047, page = 0, byte = 513, bytes = [0x00] }]\n" +
                              "[socket.4]\n" + Contents("imx25", 4);
    const Job b = RunJob("imx25-again", again);
    EXPECT_EQ(b.run.status, 1);
    EXPECT_TRUE(LogHas(b.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_TRUE(LogHas(b.report, "Fresh and Reprogram devices are mixed 3"));
    for (unsigned n : {1u, 3u}) {
        EXPECT_EQ(b.report["sockets"][n - 1]["result"].S(), "fail") << n;
        EXPECT_EQ(Failures(b, n), (std::vector<std::string>{"READ 16962 1"})) << n;
    }
    EXPECT_EQ(b.report["sockets"][1]["result"].S(), "pass");
    EXPECT_EQ(b.report["sockets"][1]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{2047}));
    EXPECT_EQ(b.report["sockets"][3]["result"].S(), "pass");
    EXPECT_EQ(b.report["sockets"][3]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{5}));
}

// ---- Generic MPF NFC BBT ECC ----

// The partitions lie at the device's top, so the dumps need only its last blocks.
const std::vector<Partition> kTopParts = {{2030, 2039, 8}, {2040, 2047, 2}};
constexpr std::uint32_t kTopFirst = 2030;

// Blocks 2030-2047 of a socket: the first partition's data skipped over its bad blocks,
// the table partition's two image blocks on themselves.
Bytes TopDump(const SparseImage& image, const Bad& bad, bool failed) {
    Bytes dump = partjob::BlankDump(bad, {}, kTopFirst, kDevBlocks - 1);
    if (failed)
        return dump;
    std::uint32_t phys = kTopParts[0].start;
    for (std::uint32_t j = 0; j < kTopParts[0].length; ++j, ++phys) {
        while (bad.count(phys))
            ++phys;
        PutBlock(dump, kTopFirst, image.Block(kTopParts[0].start + j), phys);
    }
    PutBlock(dump, kTopFirst, image.Block(2046), 2046);
    PutBlock(dump, kTopFirst, image.Block(2047), 2047);
    return dump;
}

std::string TopJob(unsigned scheme, const std::string& params, const Bad (&bad)[4]) {
    std::string job =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n"
        "dump_blocks = [2030, 2047]\n" +
        Params(scheme, kTopParts, "\"bad block detection\" = 2\n" + params);
    for (unsigned n = 1; n <= 4; ++n)
        job += SocketKeys(n, bad[n - 1]);
    return job;
}

const Bad kTopBad[4] = {{}, {2033}, {2047}, {2031, 2044}};

// The scheme writes the tables: page 0 of 2047 and of the mirror 2046 (on itself) per
// socket over the image's other pages, four chunk parities (chunks 1-3 hold no entries of
// this device: an erased chunk's parity); debug level 0 acts as 1; the last block bad
// puts the table block on the mirror, which fails the socket.
TEST_F(NandhostMpfTableTest, Imx35TablePagesWithFourChunkParities) {
    const SparseImage image(kDevBlocks, {{2030, 8}, {2046, 2}});
    image.Write(Dir() / "img.bin");
    const Job j =
        RunJob("imx35", TopJob(220, "\"BBT Enabled\" = 0\n\"Debug Messages in Eventlog\" = 0\n", kTopBad));
    ASSERT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "2030-2037, 2046-2047");
    EXPECT_TRUE(LogHas(j.report, "    Bbt-P?:0 dbg:1"));
    EXPECT_TRUE(LogHas(j.report, "PreProgram (BB-table) Block # 2047 "));
    EXPECT_TRUE(LogHas(j.report, "Mapped socket: 3  BB/PP-table blocks to: 2046 "));
    EXPECT_TRUE(LogHas(j.report, "Too many bad (1) blocks in partition 1 on DUT3"));
    EXPECT_TRUE(LogHas(j.report, "SKT:4, Blocks mapped 2044 --> Not used"));
    EXPECT_TRUE(LogHas(j.report, "SKT:2, Blocks mapped 2033 --> 2034"));
    EXPECT_TRUE(LogHas(j.report, "ecc-tbl0Check blk:2047  C8 7C A1 AC F5 D9 62 B7 EB"));
    hosttest::ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const bool failed = n == 3;
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), failed ? "fail" : "pass");
        EXPECT_EQ(Failures(j, n),
                  failed ? std::vector<std::string>{"READ 1 17476"} : std::vector<std::string>{});
        Bytes want = TopDump(image, kTopBad[n - 1], failed);
        if (!failed) {
            PutPage(want, kTopFirst, 2047, 0, Imx35Page(kTopBad[n - 1], true));
            PutPage(want, kTopFirst, 2046, 0, Imx35Page(kTopBad[n - 1], false));
        }
        EXPECT_TRUE(SameBytes(Dump("imx35", n), want));
    }
    const Bytes erased(528, 0xFF);
    std::uint8_t parity[9];
    NfcChunkParity(erased.data(), parity, true);
    const Bytes d4 = Dump("imx35", 4);
    for (std::uint32_t c = 1; c < 4; ++c)
        EXPECT_EQ(Slice(d4, (2047 - kTopFirst) * kBlockBytes + 528 * c + 519, 9), Bytes(parity, parity + 9))
            << c;
}

// The image carries the tables: the last two blocks are an ordinary partition's, page 0
// from the image like every other page.
TEST_F(NandhostMpfTableTest, Imx35TablesFromTheImage) {
    const SparseImage image(kDevBlocks, {{2030, 8}, {2046, 2}});
    image.Write(Dir() / "img.bin");
    const std::vector<Partition> parts = {{2030, 2039, 8}, {2046, 2047, 2}};
    std::string job =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n"
        "dump_blocks = [2030, 2047]\n" +
        Params(220, parts, "\"bad block detection\" = 2\n\"BBT Enabled\" = 1\n") + SocketKeys(1, {}) +
        SocketKeys(2, {2033});
    const Job j = RunJob("imx35-image", job);
    ASSERT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    EXPECT_EQ(j.report["selection"]["program"].S(), "2030-2037, 2046-2047");
    EXPECT_TRUE(LogHas(j.report, "    Bbt-P?:1 dbg:1"));
    for (unsigned n = 1; n <= 2; ++n)
        EXPECT_TRUE(SameBytes(Dump("imx35-image", n), TopDump(image, kTopBad[n - 1], false))) << n;
}

// ---- MPF MECC ----

// The table pages on fresh devices, then read back by the next job: a fresh socket among
// them fails as mixed.
TEST_F(NandhostMpfTableTest, MeccTablesWrittenThenReadBack) {
    const SparseImage image(kDevBlocks, {{0, 8}, {2046, 2}});
    image.Write(Dir() / "img.bin");
    const std::vector<Partition> parts = {{0, 9, 8}, {2040, 2047, 2}};
    const Bad bad[4] = {{}, {5}, {2047}, {2044}};
    std::string job =
        "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", \"powerdown\"]\n" +
        Params(234, parts, "\"bad block detection\" = 2\n\"BBT Enabled\" = 0\n");
    for (unsigned n = 1; n <= 4; ++n)
        job += SocketKeys(n, bad[n - 1]);
    const Job a = RunJob("mecc", job);
    ASSERT_EQ(a.run.status, 1) << a.run.out << a.run.err;
    EXPECT_EQ(a.report["selection"]["program"].S(), "0-7, 2046-2047");
    EXPECT_TRUE(LogHas(a.report, "    Bbt-P?:0 dbg:1"));
    EXPECT_TRUE(LogHas(a.report, "ecc-SanityChk FF FF FF FF F5 D9 62 B7 EB"));
    EXPECT_TRUE(LogHas(a.report, "Mapped socket: 3  BB/PP-table blocks to: 2046 "));
    EXPECT_TRUE(LogHas(a.report, "Too many bad (1) blocks in partition 1 on DUT3"));
    hosttest::ExpectNoAddressErrors(a.report);
    const Bytes low = hosttest::MakeImage(8);
    for (unsigned n = 1; n <= 4; ++n) {
        SCOPED_TRACE(testing::Message() << "socket " << n);
        const bool failed = n == 3;
        EXPECT_EQ(a.report["sockets"][n - 1]["result"].S(), failed ? "fail" : "pass");
        EXPECT_EQ(Failures(a, n),
                  failed ? std::vector<std::string>{"READ 1 17476"} : std::vector<std::string>{});
        EXPECT_TRUE(SameBytes(DumpBlocks("mecc", n, 0, 9),
                              partjob::ExpectedDump(low, {parts[0]}, 0, {bad[n - 1], {}, failed}, 0, 9)));
        Bytes top = partjob::BlankDump(bad[n - 1], {}, 2040, 2047);
        if (!failed) {
            PutBlock(top, 2040, image.Block(2046), 2046);
            PutBlock(top, 2040, image.Block(2047), 2047);
            PutPage(top, 2040, 2047, 0, MeccPage(bad[n - 1], true));
            PutPage(top, 2040, 2046, 0, MeccPage(bad[n - 1], false));
        }
        EXPECT_TRUE(SameBytes(DumpBlocks("mecc", n, 2040, 2047), top));
    }
    // A clean socket's main page: erased but the signature with its version and the
    // template's tail.
    Bytes clean(kPageBytes, 0xFF);
    const Bytes head = {0x42, 0x62, 0x74, 0x30, 0x01}, tail = {0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    std::copy(head.begin(), head.end(), clean.begin() + 512);
    std::copy(tail.begin(), tail.end(), clean.begin() + 523);
    EXPECT_EQ(Slice(DumpBlocks("mecc", 1, 2047, 2047), 0, kPageBytes), clean);

    const std::string again = "steps = [\"powerup\", \"powerdown\"]\ndump_blocks = [0, 0]\n" +
                              Params(234, parts, "\"bad block detection\" = 1\n\"BBT Enabled\" = 0\n") +
                              "[socket.1]\n[socket.2]\n" + Contents("mecc", 2) + "[socket.4]\n" +
                              Contents("mecc", 4);
    const Job b = RunJob("mecc-again", again);
    EXPECT_EQ(b.run.status, 1);
    EXPECT_TRUE(LogHas(b.report, "BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_TRUE(LogHas(b.report, "BB-Signature found in device: 2  block: 2047  index: 3"));
    EXPECT_TRUE(LogHas(b.report, "BB-Signature found in device: 4  block: 2047  index: 3"));
    EXPECT_TRUE(LogHas(b.report, "Fresh and Reprogram devices are mixed 3"));
    EXPECT_EQ(Failures(b, 1), (std::vector<std::string>{"READ 16962 1"}));
    EXPECT_EQ(b.report["sockets"][1]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(b.report["sockets"][3]["scheme_bad_blocks"].Numbers(), (std::vector<std::uint64_t>{2044}));
}

} // namespace
