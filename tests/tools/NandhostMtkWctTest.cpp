// The WCT/SE2/CS5 scheme run as a user runs it: feature mode 2 with a skip run, two
// partitions placed from reservations and a one-region FDM 4 file system on four sockets
// with different bad blocks, each socket's dump compared byte for byte with a model of
// the placement and of the generated pages written here from the layout's definitions.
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
using Map = std::map<std::uint32_t, std::uint32_t>;

struct Part {
    std::uint32_t start, size, attr, max;
};

// Partitions 0 0/2, 1 2/2 (the super block), 2 4/2 RESB, 3 6/3 with a block table and six
// reserved blocks, 4 12/2 with a block table and bit 3; the file system from image block 16
// on physical 24, three blocks, its table block 19, the slot table in block 20.
const std::vector<Part> kParts = {
    {0, 2, 0, 0}, {2, 2, 0x08, 0}, {4, 2, 0x02, 0}, {6, 3, 0x01, 6}, {12, 2, 0x09, 0}};
constexpr std::uint32_t kFsL = 16, kFsP = 24, kL = 3, kTable = kFsL + kL, kSlot = kTable + 1, kLastDump = 31;

std::string Params() {
    std::string out = "\"Feature set\" = 2\n\"Max Partitions\" = 5\n";
    for (unsigned n = 0; n < kParts.size(); ++n) {
        const std::string k = "\"MTK Partition " + std::to_string(n);
        out += k + " Start\" = " + std::to_string(kParts[n].start) + "\n";
        out += k + " Size\" = " + std::to_string(kParts[n].size) + "\n";
        out += k + " Attribute\" = " + std::to_string(kParts[n].attr) + "\n";
        out += k + " Max Blks\" = " + std::to_string(kParts[n].max) + "\n";
    }
    out += "\"FielSystem Start Block\" = " + std::to_string(kFsL) + "\n";
    out += "\"FielSystem Start Physical Block\" = " + std::to_string(kFsP) + "\n";
    out += "\"FileSystem Physical number of Blocks\" = 256\n";
    out += "\"Map Table Offset\" = " + std::to_string(kSlot * kBlockBytes) + "\n";
    return out;
}

std::uint8_t* PageAt(Bytes& dump, std::uint32_t blk, std::uint32_t page) {
    return dump.data() + blk * kBlockBytes + page * kPageBytes;
}

std::uint32_t NextGood(const BadSet& bad, std::uint32_t b) {
    while (bad.count(b))
        ++b;
    return b;
}

std::uint32_t At(const Map& m, std::uint32_t b) {
    const auto it = m.find(b);
    return it == m.end() ? 0xFFFFFFFF : it->second;
}

void Ver1(std::uint8_t* p) {
    mtkref::Ver1(p, kMainBytes, 128, false, 0);
}

Bytes Expected(const Bytes& image, const BadSet& bad) {
    Bytes dump = BlankDump(bad, {}, 0, kLastDump);
    Map m;
    std::uint32_t phys = 0;
    for (std::uint32_t b = 0; b < 6; ++b, ++phys)
        m[b] = phys = NextGood(bad, phys);
    std::uint32_t c = m[5] + 1;
    for (std::uint32_t b = 6; b < 9; ++b, ++c)
        m[b] = c = NextGood(bad, c);
    c = m[6] + 6;
    for (std::uint32_t b = 12; b < 14; ++b, ++c)
        m[b] = c = NextGood(bad, c);
    // The region: its table block on the first good block, the data on the next ones.
    std::uint32_t b = NextGood(bad, kFsP);
    m[kTable] = b;
    for (std::uint32_t j = 0; j < kL; ++j)
        m[kFsL + j] = b = NextGood(bad, b + 1);
    for (const auto& [log, to] : m)
        PutImageBlock(dump, 0, image, log, to);

    std::uint8_t* p = PageAt(dump, m[0], 0);
    for (std::uint32_t ch = 0; ch < 512; ch += 64)
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t e = j == 0 ? m[1] : 0;
            p[ch + 50 + 2 * j] = std::uint8_t(e);
            p[ch + 51 + 2 * j] = std::uint8_t(e >> 8);
        }
    Ver1(p);
    // Super block in partition 1's first block: header, space page, list page.
    std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, PageAt(dump, m[2], 0));
    p = PageAt(dump, m[2], 1);
    std::fill(p + 4, p + 272, 0);
    mtkref::PutLE32(p + 4, 3);
    const std::uint32_t slots[9] = {m[4], m[5], m[5], m[6], m[8], m[6] + 5, m[12], m[13], m[13]};
    for (std::uint32_t f = 0; f < 9; ++f)
        mtkref::PutLE32(p + 8 + 4 * f, slots[f]);
    std::fill(p + 128, p + 144, 0xFF);
    std::uint32_t sum = 0;
    for (std::uint32_t w = 0; w < 268; w += 4)
        sum += p[w] | (p[w + 1] << 8) | (p[w + 2] << 16) | (std::uint32_t(p[w + 3]) << 24);
    mtkref::PutLE32(p + 268, sum);
    Ver1(p);
    p = PageAt(dump, m[2], 2);
    for (std::uint32_t r = 0; r < 10; ++r)
        mtkref::PutLE32(p + 16 * r + 8, r < 3 ? m[kParts[2 + r].start] : 0);
    mtkref::PutLE32(p + 8, m[12]);
    std::copy_n("RESB", 4, p + 12);
    std::copy_n("ENFB", 4, p + 28);
    std::copy_n("ENFB", 4, p + 44);
    mtkref::PutLE32(p + 160, 3);
    Ver1(p);
    // Block tables: the blocks after the first, the last entry past the partition.
    p = PageAt(dump, m[6], 0);
    for (std::uint32_t e = 0; e < 3; ++e)
        mtkref::PutLE32(p + 4 * e, At(m, 7 + e));
    Ver1(p);
    p = PageAt(dump, m[12], 0);
    for (std::uint32_t e = 0; e < 2; ++e)
        mtkref::PutLE32(p + 4 * e, At(m, 13 + e));
    Ver1(p);
    // The region table page: the image page before the slot table, bad count + 12.
    std::uint32_t regionBad = 0;
    for (std::uint32_t x : bad)
        regionBad += x >= kFsP && x < kFsP + 256;
    p = PageAt(dump, m[kTable], 0);
    std::copy_n(image.begin() + std::ptrdiff_t(kSlot * kBlockBytes - kPageBytes), kPageBytes, p);
    mtkref::PutLE32(p + 64, regionBad + 12);
    mtkref::PutLE32(p + 320, regionBad + 12);
    std::uint8_t* sp = p + kMainBytes;
    for (std::uint32_t s = 0; s < 4; ++s) {
        const Bytes code = mtkref::EccVal(p + 512 * s);
        std::copy(code.begin(), code.end(), sp + 8 + 16 * s);
    }
    mtkref::PutLE32(sp + 4, regionBad + 12);
    return dump;
}

class NandhostMtkWctTest : public hosttest::NandhostJobTest {};

TEST_F(NandhostMtkWctTest, Mode2WithRegionOnFourSockets) {
    Bytes image = MakeImage(kSlot + 1);
    mtkref::PutLE32(image.data() + kSlot * kBlockBytes, kL);
    for (std::uint32_t l = 0; l < kL; ++l)
        mtkref::PutLE32(image.data() + kSlot * kBlockBytes + 4 + 4 * l, l);
    WriteBytes("img.bin", image);
    // Host socket 1: a bad block in the skip run; 2: one in partition 3's reservation; 3:
    // region data; 4: the region's first block, which moves its table block.
    const std::array<BadSet, 4> bad = {BadSet{3}, BadSet{7}, BadSet{26}, BadSet{24}};
    const std::string toml = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", "
                             "\"powerdown\"]\ndump_blocks = [0, " +
                             std::to_string(kLastDump) +
                             "]\n[parameters]\n\"Bad block handling type\" = 178\n" + Params() +
                             SocketsToml(bad);
    const Job j = RunJob("mode2", toml);
    EXPECT_EQ(j.run.status, 0) << j.run.out << j.run.err;
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), "pass") << n;
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-8, 12-13, 16-19");
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir("mode2") / ("socket-" + std::to_string(n) + ".dump")),
                              Expected(image, bad[n - 1])))
            << "socket " << n;
}

} // namespace
