// The WCT/SE2/CS5 scheme with "FMD Version" 0x500 run as a user runs it: feature mode 3,
// partition 0 a skip run, partitions 1 and 2 through the image's map table, one
// self-describing file-system region with a header block, two reserve groups and a map
// block; four sockets with different bad blocks, each socket's dump compared byte for
// byte with a model of the placement and of the generated pages written here.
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
using partjob::BlankDump;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using partjob::PutImageBlock;
using Bytes = std::vector<std::uint8_t>;
using BadSet = std::set<std::uint32_t>;
using Map = std::map<std::uint32_t, std::uint32_t>;

constexpr std::uint32_t kNone = 0xFFFFFFFF;
// The map table in block 0 from main offset 1024: the file system's block count, then
// entry e (block e) at main offset 1028 + 4 e, over the main areas of block 0's pages.
constexpr std::uint32_t kTableOffset = 1024, kTableEntries = 2048;
// Partitions 0 (0, 3), 1 (3, 2; the list page in its last page), 2 (5, 2, a block table);
// the file system from image block 10: header block 10, map block 11, data 12-15 on the
// entries 0-3 (blocks 20-23, groups 0, 1, 0, 1), reserve entries 4-9 (blocks 24-29).
constexpr std::uint32_t kFsL = 10, kL = 6, kFsP = 20, kHdr = 10, kMapBlk = 11, kPhys = 10, kRvd = 4,
                        kLastDump = 40;
const std::uint32_t kGroups[kPhys] = {0, 1, 0, 1, 0, 1, 1, 0, 0, 1};

void PutMain(Bytes& image, std::uint32_t a, std::uint32_t v) {
    mtkref::PutLE32(image.data() + a + (a / kMainBytes) * (kPageBytes - kMainBytes), v);
}

Bytes Image() {
    Bytes image = MakeImage(kFsL + kL);
    PutMain(image, kTableOffset, kL);
    for (std::uint32_t e = 0; e < kTableEntries; ++e)
        PutMain(image, kTableOffset + 4 + 4 * e, e);
    std::uint8_t* h = image.data() + kHdr * kBlockBytes;
    const std::uint32_t header[8] = {1, 2, kPhys, 4, 0, kRvd, 0, 2048};
    for (std::uint32_t f = 0; f < 8; ++f)
        mtkref::PutLE32(h + 4 * f, header[f]);
    for (std::uint32_t e = 0; e < kPhys; ++e)
        mtkref::PutLE32(h + 48 + 4 * e, (kFsP + e) << 8 | kGroups[e]);
    return image;
}

std::string Params() {
    return "\"FMD Version\" = 0x500\n\"Feature set\" = 3\n\"Max Partitions\" = 3\n"
           "\"MTK Partition 0 Start\" = 0\n\"MTK Partition 0 Size\" = 3\n"
           "\"MTK Partition 1 Start\" = 3\n\"MTK Partition 1 Size\" = 2\n"
           "\"MTK Partition 2 Start\" = 5\n\"MTK Partition 2 Size\" = 2\n\"MTK Partition 2 Attribute\" = 1\n"
           "\"Map Table Offset\" = " +
           std::to_string(kTableOffset) + "\n\"FielSystem Start Block\" = " + std::to_string(kFsL) +
           "\n\"FielSystem Start Physical Block\" = " + std::to_string(kFsP) +
           "\n\"FileSystem Physical number of Blocks\" = 256\n";
}

std::string SocketsToml(const std::array<BadSet, 4>& bad) {
    std::string s;
    for (unsigned n = 1; n <= 4; ++n) {
        s += "[socket." + std::to_string(n) + "]\nbad_blocks = [";
        bool first = true;
        for (std::uint32_t b : bad[n - 1]) {
            s += (first ? "" : ", ") + std::to_string(b);
            first = false;
        }
        s += "]\n";
    }
    return s;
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
    return it == m.end() ? kNone : it->second;
}

void Ver1(std::uint8_t* p) {
    mtkref::Ver1(p, kMainBytes, 128, false, 0);
}

Bytes Expected(const Bytes& image, const BadSet& bad) {
    Bytes dump = BlankDump(bad, {}, 0, kLastDump);
    Map m, idx; // blocks; map-table entries (identity: an entry is its block)
    std::uint32_t phys = 0;
    for (std::uint32_t b = 0; b < 3; ++b, ++phys)
        m[b] = phys = NextGood(bad, phys);
    std::uint32_t x = m[2] + 1;
    for (std::uint32_t b = 3; b < 7; ++b, ++x)
        m[b] = idx[b] = x = NextGood(bad, x);
    // The region: data on their entries, a bad one on its group's next reserve entry.
    std::uint32_t cur[2] = {kRvd, kRvd};
    std::map<std::uint32_t, std::uint16_t> ordinal, next; // by data index, by group
    for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint32_t g = kGroups[j];
        std::uint32_t b = kFsP + j;
        while (bad.count(b)) {
            while (kGroups[cur[g]] != g)
                ++cur[g];
            b = kFsP + cur[g];
            ordinal[j] = std::uint16_t(cur[g] / 2);
            next[g] = std::uint16_t(cur[g] / 2 + 1);
            ++cur[g];
        }
        m[kMapBlk + 1 + j] = b;
    }
    std::uint32_t e = kPhys - 1;
    while (bad.count(kFsP + e) || kGroups[e] != 0)
        --e;
    m[kMapBlk] = kFsP + e;
    for (const auto& [log, to] : m)
        PutImageBlock(dump, 0, image, log, to);

    std::uint8_t* p = PageAt(dump, m[0], 0);
    for (std::uint32_t ch = 0; ch < 512; ch += 64)
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t v = j < 2 ? m[1 + j] : 0;
            p[ch + 50 + 2 * j] = std::uint8_t(v);
            p[ch + 51 + 2 * j] = std::uint8_t(v >> 8);
        }
    Ver1(p);
    // The list page names map-table entries: partitions 1 and 2, 2 with "ENFB".
    p = PageAt(dump, m[3], 63);
    for (std::uint32_t r = 0; r < 10; ++r)
        mtkref::PutLE32(p + 16 * r + 8, r == 0 ? idx[3] : r == 1 ? idx[5] : 0);
    std::copy_n("ENFB", 4, p + 28);
    mtkref::PutLE32(p + 160, 2);
    Ver1(p);
    // Partition 2's block table: the entries of the blocks after its first.
    p = PageAt(dump, m[5], 0);
    mtkref::PutLE32(p, At(idx, 6));
    mtkref::PutLE32(p + 4, At(idx, 7));
    Ver1(p);
    // The mapping table (one page): ordinals at twice the data index, the groups' next
    // ordinals in its last 16 bytes; the table spare carries no value.
    p = PageAt(dump, m[kMapBlk], 0);
    for (const auto& [j, v] : ordinal) {
        p[2 * j] = std::uint8_t(v);
        p[2 * j + 1] = std::uint8_t(v >> 8);
    }
    for (const auto& [g, v] : next) {
        p[2032 + 2 * g] = std::uint8_t(v);
        p[2033 + 2 * g] = std::uint8_t(v >> 8);
    }
    for (std::uint32_t s = 0; s < 4; ++s) {
        const Bytes code = mtkref::EccVal(p + 512 * s);
        std::copy(code.begin(), code.end(), p + kMainBytes + 8 + 16 * s);
    }
    return dump;
}

class NandhostMtkWctFmd5Test : public hosttest::NandhostJobTest {};

TEST_F(NandhostMtkWctFmd5Test, MapTableAndRegionOnFourSockets) {
    const Bytes image = Image();
    WriteBytes("img.bin", image);
    // Host socket 1: a bad block in partition 0; 2: map-table entry 5 bad; 3: data block 1
    // (group 1) bad, replaced by entry 5; 4: data block 0 and two group-0 reserve blocks
    // bad, which leaves no group-0 entry above the reserve for the map block.
    const std::array<BadSet, 4> bad = {BadSet{1}, BadSet{5}, BadSet{21}, BadSet{20, 24, 27}};
    const std::string toml = "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", "
                             "\"powerdown\"]\ndump_blocks = [0, " +
                             std::to_string(kLastDump) +
                             "]\n[parameters]\n\"Bad block handling type\" = 178\n" + Params() +
                             SocketsToml(bad);
    const Job j = RunJob("fmd5", toml);
    EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
    EXPECT_TRUE(LogHas(j.report, "Found too many bad blocks on DUT4, Can not allocate FS remap block \n"));
    const char* results[4] = {"pass", "pass", "pass", "fail"};
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << n;
    // The header block and the gap before the file system are left out; the blocks after
    // the region keep the host's selection (they have no map entry and are not written).
    EXPECT_EQ(j.report["selection"]["program"].S(), "0-6, 11-2047");
    ExpectNoAddressErrors(j.report);
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_TRUE(SameBytes(ReadBytes(OutDir("fmd5") / ("socket-" + std::to_string(n) + ".dump")),
                              n == 4 ? BlankDump(bad[3], {}, 0, kLastDump) : Expected(image, bad[n - 1])))
            << "socket " << n;
}

} // namespace
