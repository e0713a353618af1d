// The MediaTek file-transfer scheme run as a user runs it: two code partitions and a
// two-region file-system area on four sockets with different factory bad blocks, and each
// socket's dump compared byte for byte with a model of the placement and of the
// generated pages written here from the layout's definitions.
#include "DumpBytes.h"
#include "JobFixtures.h"
#include "NandhostJob.h"
#include "PartitionJob.h"
#include "support/MtkSpareReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::ExpectNoAddressErrors;
using hosttest::LogHas;
using hosttest::MakeImage;
using hosttest::ReadBytes;
using hosttest::SameBytes;
using hosttest::SocketsToml;
using partjob::BlankDump;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::PutImageBlock;
using Bytes = std::vector<std::uint8_t>;

// P1 0/4 and P2 4/4 code partitions (P2 with its block table and list mark), P3 the
// file-system partition from block 16: two regions, 470 file-system blocks.
constexpr std::uint32_t kFsStart = 16, kRegions = 2, kFsBlocks = 470;
constexpr std::uint32_t kTables = kFsStart + kFsBlocks, kSlotBlock = kTables + kRegions;
constexpr std::uint32_t kLastDump = kFsStart + 256 * kRegions - 1;

std::string Params() {
    const std::uint32_t start[3] = {0, 4, 16}, size[3] = {4, 4, 512}, code[3] = {1, 1, 0},
                        mflag[3] = {0, 1, kFsBlocks};
    std::string out;
    for (unsigned n = 1; n <= 16; ++n) {
        const bool used = n <= 3;
        const std::string p = "\"MTK Partition " + std::to_string(n);
        out += p + " Start\" = " + (used ? std::to_string(start[n - 1]) : "0xFFFFFFFF") + "\n";
        out += p + " Size\" = " + std::to_string(used ? size[n - 1] : 0) + "\n";
        out += p + " CodeFlag\" = " + std::to_string(used ? code[n - 1] : 1) + "\n";
        out += p + " MFlag\" = " + std::to_string(used ? mflag[n - 1] : 0) + "\n";
    }
    return out;
}

// Host sockets 1-4: socket 1 has 19 bad blocks in the file-system area (18 allowed).
std::array<std::set<std::uint32_t>, 4> Bad() {
    std::set<std::uint32_t> many;
    for (std::uint32_t b = 100; b < 119; ++b)
        many.insert(b);
    return {many, {5, 272}, {2, 300}, {17}};
}

Bytes Image() {
    Bytes image = MakeImage(kSlotBlock + 1);
    for (std::uint32_t l = 0; l < kFsBlocks; ++l)
        mtkref::PutLE32(image.data() + kSlotBlock * kBlockBytes + 4 * l, l);
    return image;
}

// The model's placement of one socket: logical block -> physical block.
std::map<std::uint32_t, std::uint32_t> Placement(const std::set<std::uint32_t>& bad) {
    std::map<std::uint32_t, std::uint32_t> m;
    std::uint32_t phys = 0;
    for (std::uint32_t b = 0; b < kFsStart; ++b, ++phys) {
        while (bad.count(phys))
            ++phys;
        m[b] = phys;
    }
    // Region r: its good blocks in order, the first the table block; slot v goes to the
    // region whose cumulative capacity first exceeds it.
    std::vector<std::vector<std::uint32_t>> good(kRegions);
    std::vector<std::uint32_t> capacityEnd(kRegions);
    std::uint32_t cum = 0;
    for (std::uint32_t r = 0; r < kRegions; ++r) {
        std::uint32_t badHere = 0;
        for (std::uint32_t b = kFsStart + 256 * r; b < kFsStart + 256 * (r + 1); ++b) {
            if (bad.count(b))
                ++badHere;
            else
                good[r].push_back(b);
        }
        cum += 244 - badHere;
        capacityEnd[r] = cum;
        m[kTables + r] = good[r][0];
    }
    std::vector<std::uint32_t> used(kRegions, 0);
    for (std::uint32_t l = 0; l < kFsBlocks; ++l) {
        std::uint32_t r = 0;
        while (capacityEnd[r] <= l) // slot l
            ++r;
        m[kFsStart + l] = good[r][1 + used[r]++];
    }
    return m;
}

std::uint8_t* PageAt(Bytes& dump, std::uint32_t blk, std::uint32_t page) {
    return dump.data() + blk * kBlockBytes + page * kPageBytes;
}

Bytes Expected(const Bytes& image, const std::set<std::uint32_t>& bad, bool failed) {
    Bytes dump = BlankDump(bad, {}, 0, kLastDump);
    if (failed)
        return dump;
    auto m = Placement(bad);
    // Programmed: the code partitions' blocks (the gap 8-15 is out), the file-system
    // blocks and the region tables; the slot block is not.
    for (const auto& [log, phys] : m)
        if (log < 8 || log >= kFsStart)
            PutImageBlock(dump, 0, image, log, phys);
    // Boot header: logical blocks 1-3 (below P1's size 4), then zeros, in each chunk.
    std::uint8_t* p = PageAt(dump, 0, 0);
    for (std::uint32_t c = 0; c < 512; c += 64)
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t v = j + 1 < 4 ? m[j + 1] : 0;
            p[c + 50 + 2 * j] = std::uint8_t(v);
            p[c + 51 + 2 * j] = std::uint8_t(v >> 8);
        }
    mtkref::Ver1(p, kMainBytes, 128, false, 0);
    // Partition list page, the last page of P2's first block.
    p = PageAt(dump, m[4], 63);
    mtkref::PutLE32(p + 8, m[4]);
    std::copy_n("ENFB", 4, p + 12);
    for (std::uint32_t s = 2; s <= 10; ++s)
        mtkref::PutLE32(p + 8 + 8 * (s - 1), 0);
    p[88] = 1;
    p[89] = 0;
    mtkref::Ver1(p, kMainBytes, 128, false, 0);
    // P2's block table: entries for logical blocks 5-8 in page 0.
    p = PageAt(dump, m[4], 0);
    for (std::uint32_t e = 0; e < 4; ++e)
        mtkref::PutLE32(p + 4 * e, m[5 + e]);
    mtkref::Ver1(p, kMainBytes, 128, false, 0);
    // Region table pages: bad blocks of the region + 12.
    for (std::uint32_t r = 0; r < kRegions; ++r) {
        std::uint32_t badHere = 0;
        for (std::uint32_t b : bad)
            badHere += b >= kFsStart + 256 * r && b < kFsStart + 256 * (r + 1);
        p = PageAt(dump, m[kTables + r], 0);
        mtkref::PutLE32(p + 64, badHere + 12);
        mtkref::PutLE32(p + 320, badHere + 12);
        mtkref::Ver1(p, kMainBytes, 128, true, badHere + 12);
    }
    return dump;
}

class NandhostMtkTest : public hosttest::NandhostJobTest {};

TEST_F(NandhostMtkTest, FileTransferLayoutOnFourSockets) {
    const Bytes image = Image();
    WriteBytes("img.bin", image);
    const auto bad = Bad();
    const std::string toml = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", "
                             "\"powerdown\"]\ndump_blocks = [0, " +
                             std::to_string(kLastDump) + "]\n[parameters]\n\"Bad block handling type\" = 99\n" +
                             Params() + SocketsToml(bad);
    const Job j = RunJob("mtk", toml);
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Found too many bad blocks in FS area: 19, on DUT1, max allowed is 18 \n"));
    const char* results[4] = {"fail", "pass", "pass", "pass"};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << n;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-7, 16-487");
    ExpectNoAddressErrors(j.report);

    // Socket 4 (bad block 17): region 0's table on block 16, file-system block 0 on 18,
    // the region's value 13 in main bytes 64 and 320 and spare 4-7.
    const Bytes dump4 = ReadBytes(OutDir("mtk") / "socket-4.dump");
    ASSERT_EQ(dump4.size(), (kLastDump + 1) * kBlockBytes);
    const std::uint8_t* table = dump4.data() + 16 * kBlockBytes;
    for (std::size_t at : {std::size_t(64), std::size_t(320), kMainBytes + 4})
        EXPECT_EQ(Bytes(table + at, table + at + 4), (Bytes{13, 0, 0, 0})) << at;
    EXPECT_TRUE(std::equal(dump4.begin() + 18 * kBlockBytes, dump4.begin() + 19 * kBlockBytes,
                           image.begin() + kFsStart * kBlockBytes));

    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir("mtk") / ("socket-" + std::to_string(n) + ".dump")),
                              Expected(image, bad[n - 1], n == 1)))
            << "socket " << n;
}

// Each host memory request of a small job refused in turn: the scheme's own (four maps,
// four pages, four region-counter sets, and the slot table at power-up) are 553 "Malloc
// is not successful." in its file, never a crash.
TEST_F(NandhostMtkTest, RefusedHostMemoryIsAConfigurationError) {
    Bytes image = MakeImage(12);
    for (std::uint32_t l = 0; l < 2; ++l)
        mtkref::PutLE32(image.data() + 11 * kBlockBytes + 4 * l, l);
    WriteBytes("img.bin", image);
    std::string params;
    const std::uint32_t start[3] = {0, 4, 8}, size[3] = {4, 2, 256}, code[3] = {1, 1, 0}, mflag[3] = {0, 1, 2};
    for (unsigned n = 1; n <= 16; ++n) {
        const std::string p = "\"MTK Partition " + std::to_string(n);
        params += p + " Start\" = " + (n <= 3 ? std::to_string(start[n - 1]) : "0xFFFFFFFF") + "\n" + p +
                  " Size\" = " + std::to_string(n <= 3 ? size[n - 1] : 0) + "\n" + p +
                  " CodeFlag\" = " + std::to_string(n <= 3 ? code[n - 1] : 1) + "\n" + p +
                  " MFlag\" = " + std::to_string(n <= 3 ? mflag[n - 1] : 0) + "\n";
    }
    const std::string base = "image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n"
                             "\"Bad block handling type\" = 99\n" +
                             params;
    const auto refusals = FailMallocSweep("malloc", base, "[socket.1]\n", "..\\BBMgr_MTK");
    for (const auto& r : refusals) {
        EXPECT_EQ(r.code, 553u) << r.request;
        EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
    }
    EXPECT_EQ(refusals.size(), 13u);
}

} // namespace
