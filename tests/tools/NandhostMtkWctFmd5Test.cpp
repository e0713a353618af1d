// The WCT/SE2/CS5 scheme with "FMD Version" 0x500 run as a user runs it, in feature modes 3
// and 1: partition 0 a skip run, the later code partitions through the image's map table,
// one self-describing file-system region with a header block, two reserve groups and a
// map block (in mode 1 the region is the disk of the file-system partition, beside the
// extended header record and the super block); four sockets with different bad blocks,
// each socket's dump compared byte for byte with a model of the placement and of the
// generated pages written here.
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
// Both jobs: partition 0 (0, 3) a skip run, the code blocks 3-6 after it through the map
// table, one file-system region from image block 10 with its header block at 10 and its
// map block at 11.
constexpr std::uint32_t kCodeBlocks = 7, kHdr = 10, kMapBlk = 11, kLastDump = 40;

struct Entry {
    std::uint32_t block, group;
};

// A self-describing region: its header fields and entry table in its header block.
struct RegionSpec {
    std::uint32_t headerBlks, groups, dataBlks, rvdStart, mapTableSize;
    std::vector<Entry> entries;
};

// Mode 3: data 12-15 on the entries 0-3 (blocks 20-23, groups 0, 1, 0, 1), reserve entries
// 4-9 (blocks 24-29).
constexpr std::uint32_t kFsL = 10, kL = 6, kFsP = 20;
RegionSpec Mode3Region() {
    const std::uint32_t groups[10] = {0, 1, 0, 1, 0, 1, 1, 0, 0, 1};
    RegionSpec r{1, 2, 4, 4, 2048, {}};
    for (std::uint32_t e = 0; e < 10; ++e)
        r.entries.push_back({kFsP + e, groups[e]});
    return r;
}

// Mode 1: ten data blocks 12-21 on the entries 0-9 (blocks 20-29, groups alternating),
// reserve entries 10-15 (blocks 30-35; group 0: 10, 12 and 15).
RegionSpec Mode1Region() {
    const std::uint32_t groups[16] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0};
    RegionSpec r{1, 2, 10, 10, 2048, {}};
    for (std::uint32_t e = 0; e < 16; ++e)
        r.entries.push_back({20 + e, groups[e]});
    return r;
}

void PutMain(Bytes& image, std::uint32_t a, std::uint32_t v) {
    mtkref::PutLE32(image.data() + a + (a / kMainBytes) * (kPageBytes - kMainBytes), v);
}

Bytes Image(std::uint32_t blocks, std::uint32_t fsBlocks, const RegionSpec& r, std::uint32_t hdr = kHdr) {
    Bytes image = MakeImage(blocks);
    PutMain(image, kTableOffset, fsBlocks);
    for (std::uint32_t e = 0; e < kTableEntries; ++e)
        PutMain(image, kTableOffset + 4 + 4 * e, e);
    std::uint8_t* h = image.data() + hdr * kBlockBytes;
    const std::uint32_t header[8] = {
        r.headerBlks,  r.groups, std::uint32_t(r.entries.size()), r.dataBlks, 0, r.rvdStart, 0,
        r.mapTableSize};
    for (std::uint32_t f = 0; f < 8; ++f)
        mtkref::PutLE32(h + 4 * f, header[f]);
    for (std::uint32_t e = 0; e < r.entries.size(); ++e)
        mtkref::PutLE32(h + 48 + 4 * e, r.entries[e].block << 8 | r.entries[e].group);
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

std::string JobToml(const std::string& params, const std::array<BadSet, 4>& bad) {
    return "image = \"../img.bin\"\nsteps = [\"powerup\", \"program\", \"verify\", "
           "\"powerdown\"]\ndump_blocks = [0, " +
           std::to_string(kLastDump) + "]\n[parameters]\n\"Bad block handling type\" = 178\n" + params +
           SocketsToml(bad);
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

std::uint32_t Word(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

void Ver1(std::uint8_t* p) {
    mtkref::Ver1(p, kMainBytes, 128, false, 0);
}

// Partition 0 on the good blocks from 0; the code blocks after it on the good table
// entries after the entry of partition 0's last block (`idx`: the entries, which the
// target's tables name; the table is the identity, so an entry is its block).
void PlaceCode(const BadSet& bad, Map& m, Map& idx, std::uint32_t codeBlocks = kCodeBlocks) {
    std::uint32_t phys = 0;
    for (std::uint32_t b = 0; b < 3; ++b, ++phys)
        m[b] = phys = NextGood(bad, phys);
    std::uint32_t x = m[2] + 1;
    for (std::uint32_t b = 3; b < codeBlocks; ++b, ++x)
        m[b] = idx[b] = x = NextGood(bad, x);
}

// The replacement records a mapping-table page carries: by data index, by group.
struct Records {
    std::map<std::uint32_t, std::uint16_t> ordinal, next;
};

// The region's data on their entries, a bad one on its group's next reserve entry; the
// map block on the highest good group-0 entry.
Records PlaceRegion(const RegionSpec& r, const BadSet& bad, Map& m, std::uint32_t mapBlk = kMapBlk) {
    std::vector<std::uint32_t> cur(r.groups, r.rvdStart);
    Records rec;
    for (std::uint32_t j = 0; j < r.dataBlks; ++j) {
        const std::uint32_t g = r.entries[j].group;
        std::uint32_t b = r.entries[j].block;
        while (bad.count(b)) {
            while (r.entries[cur[g]].group != g)
                ++cur[g];
            b = r.entries[cur[g]].block;
            rec.ordinal[j] = std::uint16_t(cur[g] / r.groups);
            rec.next[g] = std::uint16_t(cur[g] / r.groups + 1);
            ++cur[g];
        }
        m[mapBlk + 1 + j] = b;
    }
    std::uint32_t e = std::uint32_t(r.entries.size()) - 1;
    while (bad.count(r.entries[e].block) || r.entries[e].group != 0)
        --e;
    m[mapBlk] = r.entries[e].block;
    return rec;
}

// The mapping table (one page): ordinals at twice the data index, the groups' next
// ordinals in its last 16 bytes; the table spare carries no value.
void MappingPage(std::uint8_t* p, const Records& rec, std::uint32_t mapTableSize) {
    for (const auto& [j, v] : rec.ordinal) {
        p[2 * j] = std::uint8_t(v);
        p[2 * j + 1] = std::uint8_t(v >> 8);
    }
    for (const auto& [g, v] : rec.next) {
        p[mapTableSize - 16 + 2 * g] = std::uint8_t(v);
        p[mapTableSize - 15 + 2 * g] = std::uint8_t(v >> 8);
    }
    for (std::uint32_t s = 0; s < 4; ++s) {
        const Bytes code = mtkref::EccVal(p + 512 * s);
        std::copy(code.begin(), code.end(), p + kMainBytes + 8 + 16 * s);
    }
}

// The boot header names partition 0's blocks after its first (partition 1 starts at 3),
// in each of its eight 64-byte chunks; `fold` is XORed into each chunk's bytes 24-27.
void BootHeader(std::uint8_t* p, const Map& m, std::uint32_t fold) {
    for (std::uint32_t ch = 0; ch < 512; ch += 64) {
        mtkref::PutLE32(p + ch + 24, Word(p + ch + 24) ^ fold);
        for (std::uint32_t j = 0; j < 6; ++j) {
            const std::uint32_t v = j < 2 ? m.at(1 + j) : 0;
            p[ch + 50 + 2 * j] = std::uint8_t(v);
            p[ch + 51 + 2 * j] = std::uint8_t(v >> 8);
        }
    }
    Ver1(p);
}

Bytes Expected(const Bytes& image, const BadSet& bad) {
    Bytes dump = BlankDump(bad, {}, 0, kLastDump);
    const RegionSpec region = Mode3Region();
    Map m, idx;
    PlaceCode(bad, m, idx);
    const Records rec = PlaceRegion(region, bad, m);
    for (const auto& [log, to] : m)
        PutImageBlock(dump, 0, image, log, to);

    BootHeader(PageAt(dump, m[0], 0), m, 0);
    // The list page names map-table entries: partitions 1 and 2, 2 with "ENFB".
    std::uint8_t* p = PageAt(dump, m[3], 63);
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
    MappingPage(PageAt(dump, m[kMapBlk], 0), rec, region.mapTableSize);
    return dump;
}

// Feature mode 1, two layouts. Three code partitions: 0 (0, 3), 1 (3, 2; the extended
// header record's blocks 3 and 4, the record at the start of page 0), 2 (5, 2; the super
// block), then partition 3 (10, 12) the file system, one disk holding the mode-1 region.
// Two code partitions: 0 (0, 3), 1 (3, 3; the record's blocks 3 and 4), then partition 2
// (20, 12) the file system: no super block (partition 2 is not a code partition).
struct Mode1Layout {
    std::uint32_t codeBlocks, fsStart;
    bool superBlock;
};
constexpr Mode1Layout kThreeCode{kCodeBlocks, kHdr, true}, kTwoCode{6, 20, false};

std::string Mode1Params(const Mode1Layout& l) {
    const std::string fs = l.superBlock ? "3" : "2";
    return std::string("\"FMD Version\" = 0x500\n\"Feature set\" = 1\n\"Max Partitions\" = ") +
           (l.superBlock ? "4" : "3") +
           "\n\"MTK Partition 0 Start\" = 0\n\"MTK Partition 0 Size\" = 3\n"
           "\"MTK Partition 1 Start\" = 3\n\"MTK Partition 1 Size\" = " +
           std::to_string(l.codeBlocks - 3 - (l.superBlock ? 2 : 0)) + "\n" +
           (l.superBlock ? "\"MTK Partition 2 Start\" = 5\n\"MTK Partition 2 Size\" = 2\n" : "") +
           "\"MTK Partition " + fs + " Start\" = " + std::to_string(l.fsStart) + "\n\"MTK Partition " + fs +
           " Size\" = 12\n\"MTK Partition " + fs +
           " Attribute\" = 4\n\"Map Table Offset\" = " + std::to_string(kTableOffset) +
           "\n\"Ex-Header Block\" = " + std::to_string(3 | 4u << 16) + "\n\"Ex-Header Addr\" = 0\n";
}

Bytes Mode1Expected(const Mode1Layout& l, const Bytes& image, const BadSet& bad) {
    Bytes dump = BlankDump(bad, {}, 0, kLastDump);
    const RegionSpec region = Mode1Region();
    Map m, idx;
    PlaceCode(bad, m, idx, l.codeBlocks);
    const Records rec = PlaceRegion(region, bad, m, l.fsStart + 1);
    for (const auto& [log, to] : m)
        PutImageBlock(dump, 0, image, log, to);

    // The record: image block 3's first 128 bytes with partition 1's entries from byte 32
    // and its last one at 72; both blocks carry it.
    const std::uint32_t end1 = l.superBlock ? 4 : 5;
    Bytes record(image.begin() + 3 * kBlockBytes, image.begin() + 3 * kBlockBytes + 128);
    for (std::uint32_t b = 3; b <= end1; ++b)
        mtkref::PutLE32(record.data() + 32 + 4 * (b - 3), idx[b]);
    mtkref::PutLE32(record.data() + 72, idx[end1]);
    for (std::uint32_t blk : {3u, 4u}) {
        std::uint8_t* p = PageAt(dump, m[blk], 0);
        std::copy(record.begin(), record.end(), p);
        Ver1(p);
    }
    std::uint32_t fold = 0;
    for (std::uint32_t w = 0; w < 128; w += 4)
        fold ^= Word(record.data() + w);
    BootHeader(PageAt(dump, m[0], 0), m, fold);
    if (!l.superBlock) {
        MappingPage(PageAt(dump, m[l.fsStart + 1], 0), rec, region.mapTableSize);
        return dump;
    }

    // The super block in partition 2's first block: no code partition after it, so the
    // space page has no slots and the list page no values (its first record has none).
    std::copy_n("MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31, PageAt(dump, m[5], 0));
    std::uint8_t* p = PageAt(dump, m[5], 1);
    std::fill(p + 4, p + 268, 0);
    std::fill(p + 128, p + 144, 0xFF);
    std::uint32_t sum = 0;
    for (std::uint32_t w = 0; w < 268; w += 4)
        sum += Word(p + w);
    mtkref::PutLE32(p + 268, sum);
    Ver1(p);
    p = PageAt(dump, m[5], 2);
    for (std::uint32_t r = 0; r < 10; ++r)
        mtkref::PutLE32(p + 16 * r + 8, 0);
    mtkref::PutLE32(p + 160, 1);
    Ver1(p);
    MappingPage(PageAt(dump, m[kMapBlk], 0), rec, region.mapTableSize);
    return dump;
}

class NandhostMtkWctFmd5Test : public hosttest::NandhostJobTest {
protected:
    // Host socket 1: blocks 1 and 5 bad, so partition 0 ends on 3 and partition 1 takes
    // entries 4 and 6 (and 7 with two code partitions); 2: partition 1's entry 4 and the top
    // group-0 entry (the map block) bad; 3: data 1 (group 1) and data 2 (group 0) bad, each
    // replaced by its group's first reserve entry; 4: data 0 and every group-0 reserve entry
    // bad, so it has no block for its remap.
    void RunMode1(const std::string& name, const Mode1Layout& l, const char* selection) {
        const Bytes image = Image(l.fsStart + 12, 12, Mode1Region(), l.fsStart);
        WriteBytes("img.bin", image);
        const std::array<BadSet, 4> bad = {BadSet{1, 5}, BadSet{4, 35}, BadSet{21, 22},
                                           BadSet{20, 30, 32, 35}};
        const auto j = RunJob(name, JobToml(Mode1Params(l), bad));
        EXPECT_EQ(j.run.status, 1) << j.run.out << j.run.err;
        EXPECT_TRUE(
            LogHas(j.report, "Found too many bad blocks on DUT4, Can not allocate FS remap block \n"));
        const char* results[4] = {"pass", "pass", "pass", "fail"};
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_EQ(j.report["sockets"][n - 1]["result"].S(), results[n - 1]) << n;
        // The region's header block and the gap before the file-system partition are left out.
        EXPECT_EQ(j.report["selection"]["program"].S(), selection);
        ExpectNoAddressErrors(j.report);
        for (unsigned n = 1; n <= 4; ++n)
            EXPECT_TRUE(
                SameBytes(ReadBytes(OutDir(name) / ("socket-" + std::to_string(n) + ".dump")),
                          n == 4 ? BlankDump(bad[3], {}, 0, kLastDump) : Mode1Expected(l, image, bad[n - 1])))
                << "socket " << n;
    }
};

TEST_F(NandhostMtkWctFmd5Test, MapTableAndRegionOnFourSockets) {
    const Bytes image = Image(kFsL + kL, kL, Mode3Region());
    WriteBytes("img.bin", image);
    // Host socket 1: a bad block in partition 0; 2: map-table entry 5 bad; 3: data block 1
    // (group 1) bad, replaced by entry 5; 4: data block 0 and two group-0 reserve blocks
    // bad, which leaves no group-0 entry above the reserve for the map block.
    const std::array<BadSet, 4> bad = {BadSet{1}, BadSet{5}, BadSet{21}, BadSet{20, 24, 27}};
    const Job j = RunJob("fmd5", JobToml(Params(), bad));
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

TEST_F(NandhostMtkWctFmd5Test, Mode1FileSystemPartitionOnFourSockets) {
    RunMode1("fmd5-mode1", kThreeCode, "0-6, 11-2047");
}

TEST_F(NandhostMtkWctFmd5Test, Mode1TwoCodePartitionsOnFourSockets) {
    RunMode1("fmd5-mode1-two", kTwoCode, "0-5, 21-2047");
}

} // namespace
