// The FDM 4.5 scheme run as a user runs it: the FOTA style with a reserved partition and
// a one-region file system on four sockets with different bad blocks, and the
// file-transfer style, each socket's dump compared byte for byte with a model of the
// placement and of the generated pages written here from the layout's definitions.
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
using BadSet = std::set<std::uint32_t>;

struct Part {
    std::uint32_t start, size, code, mr, max;
};

std::string Params(const std::vector<Part>& parts, unsigned feature, unsigned version) {
    std::string out;
    for (unsigned n = 1; n <= 16; ++n) {
        const bool used = n <= parts.size();
        const Part p = used ? parts[n - 1] : Part{0, 0, 1, 0, 0};
        const std::string k = "\"MTK Partition " + std::to_string(n);
        out += k + " Start\" = " + (used ? std::to_string(p.start) : "0xFFFFFFFF") + "\n";
        out += k + " Size\" = " + std::to_string(p.size) + "\n";
        out += k + " CodeFlag\" = " + std::to_string(p.code) + "\n";
        out += k + " MRFlag\" = " + std::to_string(p.mr) + "\n";
        out += k + " Max blocks\" = " + std::to_string(p.max) + "\n";
    }
    return out + "\"Version\" = " + std::to_string(version) +
           "\n\"Feature set\" = " + std::to_string(feature) + "\n";
}

std::uint8_t* PageAt(Bytes& dump, std::uint32_t blk, std::uint32_t page) {
    return dump.data() + blk * kBlockBytes + page * kPageBytes;
}

std::uint32_t NextGood(const BadSet& bad, std::uint32_t b) {
    while (bad.count(b))
        ++b;
    return b;
}

void Spare(std::uint8_t* page, unsigned version, bool table = false, std::uint32_t value = 0) {
    if (version == 2)
        mtkref::Ver2(page, kMainBytes, table);
    else
        mtkref::Ver1(page, kMainBytes, 128, table, value);
}

// One region from block fsStart: its table on the first good block, the file-system
// blocks (slots 0 ..) on the next good ones.
void PlaceFileSystem(std::map<std::uint32_t, std::uint32_t>& m, const BadSet& bad, std::uint32_t fsStart,
                     std::uint32_t blocks) {
    std::uint32_t b = NextGood(bad, fsStart);
    m[fsStart + blocks] = b;
    for (std::uint32_t l = 0; l < blocks; ++l)
        m[fsStart + l] = b = NextGood(bad, b + 1);
}

void BootHeader(Bytes& dump, std::map<std::uint32_t, std::uint32_t>& m, std::uint32_t firstSize, unsigned v) {
    std::uint8_t* p = PageAt(dump, 0, 0);
    for (std::uint32_t c = 0; c < 512; c += 64)
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t e = j + 1 < firstSize ? m[j + 1] : 0;
            p[c + 50 + 2 * j] = std::uint8_t(e);
            p[c + 51 + 2 * j] = std::uint8_t(e >> 8);
        }
    Spare(p, v);
}

void RegionPage(Bytes& dump, std::uint32_t phys, std::uint32_t bad, unsigned v) {
    std::uint8_t* p = PageAt(dump, phys, 0);
    mtkref::PutLE32(p + 64, bad + 12);
    mtkref::PutLE32(p + 320, bad + 12);
    Spare(p, v, true, bad + 12);
}

class NandhostMtkFdm45Test : public hosttest::NandhostJobTest {};

// FOTA: index 0 0/5, index 1 5/5 (the super block), index 2 10/4 with eight blocks
// reserved and a block table, index 3 14/2 marked RESB, the file system from 24 with
// three blocks; "Version" 2.
constexpr std::uint32_t kFs = 24, kL = 3, kTable = kFs + kL, kSlot = kTable + 1, kLastDump = 39;
const std::vector<Part> kFota = {
    {0, 5, 1, 0, 0}, {5, 5, 1, 1, 0}, {10, 4, 1, 1, 8}, {14, 2, 1, 2, 0}, {kFs, 256, 0, 0, kL}};

Bytes FotaExpected(const Bytes& image, const BadSet& bad) {
    Bytes dump = BlankDump(bad, {}, 0, kLastDump);
    std::map<std::uint32_t, std::uint32_t> m;
    std::uint32_t phys = 0;
    for (std::uint32_t b = 0; b < 10; ++b, ++phys)
        m[b] = phys = NextGood(bad, phys);
    std::uint32_t c = m[9] + 1; // index 1 reserves nothing
    for (std::uint32_t b = 10; b < 14; ++b, ++c)
        m[b] = c = NextGood(bad, c);
    c = m[10] + 8;
    for (std::uint32_t b = 14; b < 16; ++b, ++c)
        m[b] = c = NextGood(bad, c);
    PlaceFileSystem(m, bad, kFs, kL);
    for (const auto& [log, to] : m)
        PutImageBlock(dump, 0, image, log, to);
    BootHeader(dump, m, 5, 2);
    // The super block: header text with the image's spare, the table, the list.
    std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, PageAt(dump, m[5], 0));
    std::uint8_t* p = PageAt(dump, m[5], 1);
    mtkref::PutLE32(p + 4, 2);
    const std::uint32_t rec[6] = {m[10], m[13], m[10] + 7, m[14], m[15], m[15]};
    std::fill(p + 8, p + 192, 0);
    for (std::uint32_t f = 0; f < 6; ++f)
        mtkref::PutLE32(p + 8 + 4 * f, rec[f]);
    std::fill(p + 128, p + 144, 0xFF);
    std::fill(p + 192, p + 268, 0);
    std::uint32_t sum = 0;
    for (std::uint32_t w = 0; w < 268; w += 4)
        sum += p[w] | (p[w + 1] << 8) | (p[w + 2] << 16) | (std::uint32_t(p[w + 3]) << 24);
    mtkref::PutLE32(p + 268, sum);
    Spare(p, 2);
    p = PageAt(dump, m[5], 2);
    for (std::uint32_t s = 0; s < 10; ++s)
        mtkref::PutLE32(p + 8 + 8 * s, 0);
    mtkref::PutLE32(p + 8, m[10]);
    std::copy_n("ENFB", 4, p + 12);
    mtkref::PutLE32(p + 16, m[14]);
    std::copy_n("RESB", 4, p + 20);
    mtkref::PutLE32(p + 88, 2);
    Spare(p, 2);
    // Index 2's block table: logical 11-14.
    p = PageAt(dump, m[10], 0);
    for (std::uint32_t e = 0; e < 4; ++e)
        mtkref::PutLE32(p + 4 * e, m[11 + e]);
    Spare(p, 2);
    std::uint32_t regionBad = 0;
    for (std::uint32_t b : bad)
        regionBad += b >= kFs && b < kFs + 256;
    RegionPage(dump, m[kTable], regionBad, 2);
    return dump;
}

TEST_F(NandhostMtkFdm45Test, FotaLayoutOnFourSockets) {
    Bytes image = MakeImage(kSlot + 1);
    for (std::uint32_t l = 0; l < kL; ++l)
        mtkref::PutLE32(image.data() + kSlot * kBlockBytes + 4 * l, l);
    WriteBytes("img.bin", image);
    // Host socket 1: a bad block in the skip run; 2: the reservation's first block bad; 3:
    // index 2 pushed past its eight blocks, which fails the socket; 4: one bad block in the
    // reservation of index 2 and one in the region.
    const std::array<BadSet, 4> bad = {BadSet{3}, BadSet{18}, BadSet{3, 12, 13, 14, 15, 16}, BadSet{12, 25}};
    const std::string toml = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", "
                             "\"powerdown\"]\ndump_blocks = [0, " +
                             std::to_string(kLastDump) +
                             "]\n[parameters]\n\"Bad block handling type\" = 157\n" + Params(kFota, 0, 2) +
                             SocketsToml(bad);
    const Job j = RunJob("fota", toml);
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Partition 3 overruns its reserved blocks on DUT3 \n"));
    const char* results[4] = {"pass", "pass", "fail", "pass"};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << n;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-15, 24-27");
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir("fota") / ("socket-" + std::to_string(n) + ".dump")),
                              n == 3 ? BlankDump(bad[2], {}, 0, kLastDump) : FotaExpected(image, bad[n - 1])))
            << "socket " << n;
}

// The file-transfer style: one skip run whatever the reservations, the list in partition
// 2's last page with ENFB, RESB and the 32-bit count; Ver1 codes.
TEST_F(NandhostMtkFdm45Test, FileTransferStyleOnFourSockets) {
    const std::vector<Part> parts = {{0, 4, 1, 0, 0}, {4, 2, 1, 1, 0}, {6, 2, 1, 2, 3}, {10, 256, 0, 0, 3}};
    constexpr std::uint32_t fs = 10, l = 3, table = fs + l, slot = table + 1, last = 20;
    Bytes image = MakeImage(slot + 1);
    for (std::uint32_t k = 0; k < l; ++k)
        mtkref::PutLE32(image.data() + slot * kBlockBytes + 4 * k, k);
    WriteBytes("img.bin", image);
    const std::array<BadSet, 4> bad = {BadSet{12}, BadSet{5}, BadSet{}, BadSet{2, 20}};
    const std::string toml = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", "
                             "\"powerdown\"]\ndump_blocks = [0, " +
                             std::to_string(last) + "]\n[parameters]\n\"Bad block handling type\" = 157\n" +
                             Params(parts, 1, 1) + SocketsToml(bad);
    const Job j = RunJob("ft", toml);
    EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-7, 10-13");
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n) {
        const BadSet& b = bad[n - 1];
        Bytes want = BlankDump(b, {}, 0, last);
        {
            std::map<std::uint32_t, std::uint32_t> m;
            std::uint32_t phys = 0;
            for (std::uint32_t k = 0; k < 8; ++k, ++phys)
                m[k] = phys = NextGood(b, phys);
            PlaceFileSystem(m, b, fs, l);
            for (const auto& [log, to] : m)
                PutImageBlock(want, 0, image, log, to);
            BootHeader(want, m, 4, 1);
            std::uint8_t* p = PageAt(want, m[4], 63);
            for (std::uint32_t s = 1; s <= 10; ++s)
                mtkref::PutLE32(p + 8 + 8 * (s - 1), s < 3 ? m[4 + 2 * (s - 1)] : 0);
            std::copy_n("ENFB", 4, p + 12);
            std::copy_n("RESB", 4, p + 20);
            mtkref::PutLE32(p + 88, 2);
            Spare(p, 1);
            p = PageAt(want, m[4], 0);
            mtkref::PutLE32(p, m[5]);
            mtkref::PutLE32(p + 4, m[6]);
            Spare(p, 1);
            std::uint32_t regionBad = 0;
            for (std::uint32_t x : b)
                regionBad += x >= fs && x < fs + 256;
            RegionPage(want, m[table], regionBad, 1);
        }
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir("ft") / ("socket-" + std::to_string(n) + ".dump")), want))
            << "socket " << n;
    }
}

// Each host memory request of a small job refused in turn: the scheme's own are 553
// "Malloc is not successful." in its file, never a crash.
TEST_F(NandhostMtkFdm45Test, RefusedHostMemoryIsAConfigurationError) {
    Bytes image = MakeImage(12);
    for (std::uint32_t l = 0; l < 2; ++l)
        mtkref::PutLE32(image.data() + 11 * kBlockBytes + 4 * l, l);
    WriteBytes("img.bin", image);
    const std::vector<Part> parts = {{0, 4, 1, 0, 0}, {4, 2, 1, 1, 0}, {6, 1, 1, 0, 2}, {8, 256, 0, 0, 2}};
    const std::string base = "image = \"../img.bin\"\nsteps = [\"powerup\"]\n[parameters]\n"
                             "\"Bad block handling type\" = 157\n" +
                             Params(parts, 0, 1);
    const auto refusals = FailMallocSweep("malloc", base, "[socket.1]\n", "..\\BBMgr_MTK_FDM45");
    for (const auto& r : refusals) {
        EXPECT_EQ(r.code, 553u) << r.request;
        EXPECT_EQ(r.message, "Malloc is not successful.") << r.request;
    }
    // Four maps, four pages, four region-counter sets and the slot table.
    EXPECT_EQ(refusals.size(), 13u);
}

} // namespace
