// The images of the "MTK WCT/SE2/CS5" schemes (178 and its V306, 185) in their tests: blocks
// of four pages, the partitions and the file system as host parameters. Under FMD 4 the slot
// table (count, then the slots as LE32 words) sits at "Map Table Offset", the block after the
// regions' table blocks; V306 adds the extended-header record; under FMD 5 ("FMD Version"
// 0x500) the image carries a map table of physical blocks and self-describing regions.
#pragma once

#include "support/MtkSpareReference.h"
#include "support/SchemeHarness.h"

#include <string>
#include <vector>

namespace mtkwct {

using bbtest::SchemeSetup;

inline constexpr u32 kNone = 0xFFFFFFFF;

struct Part {
    u32 start = 0, size = 0, attr = 0, max = 0;
};

struct Fs {
    u32 logical = kNone; // "FielSystem Start Block"; kNone: no file system
    u32 physical = 0;
    u32 physBlocks = 256;
    std::vector<u32> slots;
};

// "Max Partitions" and each partition's four values.
inline void PutPartitions(SchemeSetup& s, const std::vector<Part>& parts) {
    s.values["Max Partitions"] = u32(parts.size());
    for (u32 n = 0; n < parts.size(); ++n) {
        const std::string name = "MTK Partition " + std::to_string(n);
        s.values[name + " Start"] = parts[n].start;
        s.values[name + " Size"] = parts[n].size;
        s.values[name + " Attribute"] = parts[n].attr;
        s.values[name + " Max Blks"] = parts[n].max;
    }
}

// The image holds the blocks up to the slot table's block (the first block after the
// region table blocks), whose page 0 starts with the count and the slots.
inline SchemeSetup WctSetup(const std::vector<Part>& parts, u32 feature, const Fs& fs, u32 blocks = 300,
                            u32 imageBlocks = 0) {
    SchemeSetup s;
    s.uniqueId = 178;
    s.geometry.blocks = blocks;
    s.geometry.pagesPerBlock = 4;
    const u32 regions = fs.physBlocks / 256;
    const u32 tableBlock = fs.logical == kNone ? 0 : fs.logical + u32(fs.slots.size()) + regions;
    if (!imageBlocks)
        imageBlocks = fs.logical == kNone ? 40 : tableBlock + 1;
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    s.values["Feature set"] = feature;
    PutPartitions(s, parts);
    s.values["FielSystem Start Block"] = fs.logical;
    if (fs.logical != kNone) {
        s.values["FielSystem Start Physical Block"] = fs.physical;
        s.values["FileSystem Physical number of Blocks"] = fs.physBlocks;
        const u32 offset = u32(tableBlock * s.geometry.BlockBytes());
        s.values["Map Table Offset"] = offset;
        u8* at = s.image.data() + offset;
        mtkref::PutLE32(at, u32(fs.slots.size()));
        for (u32 j = 0; j < fs.slots.size(); ++j)
            mtkref::PutLE32(at + 4 + 4 * j, fs.slots[j]);
    }
    return s;
}

// Partitions 0 (2, 3) and 1 (8, 4) in mode 3, the file system from image block 20 on
// physical 20: one region, two blocks.
inline SchemeSetup SelectionCase() {
    return WctSetup({{2, 3}, {8, 4}}, 3, Fs{20, 20, 256, {0, 1}});
}

// The devices of the selection case: socket 1 bad at 1 and 3, socket 2 at the region's 21.
inline bbtest::SchemeDevices SelectionDevices() {
    bbtest::SchemeDevices d;
    d.badBlocks[1] = {1, 3};
    d.badBlocks[2] = {21};
    return d;
}

// Feature mode 1 (178 and V306): the image's first blocks; the extended-header record's two
// blocks ("Ex-Header Block", low and high half) and its place in the block ("Ex-Header Addr").
inline SchemeSetup Mode1Setup(const std::vector<Part>& parts, u32 exBlocks, u32 exAddr, u32 imageBlocks = 30,
                              u32 id = 178) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry.blocks = 300;
    s.geometry.pagesPerBlock = 4;
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    s.values["Feature set"] = 1;
    PutPartitions(s, parts);
    s.values["Ex-Header Block"] = exBlocks;
    s.values["Ex-Header Addr"] = exAddr;
    return s;
}

// V306 (185) on 30 image blocks; outside mode 1 without a file system.
inline SchemeSetup V306Setup(const std::vector<Part>& parts, u32 exBlocks, u32 exAddr, u32 feature = 1) {
    SchemeSetup s = Mode1Setup(parts, exBlocks, exAddr, 30, 185);
    if (feature != 1) {
        s.values["Feature set"] = feature;
        s.values["FielSystem Start Block"] = kNone;
    }
    return s;
}

// The record case of V306: partitions 0 (0, 3), 1 (3, 3), 2 and 3; the record at 2000 in
// blocks 3 and 5, crossing from page 0 into page 1.
inline constexpr u32 kRecordBlock = 3;
inline SchemeSetup V306RecordCase(u32 addr = 2000) {
    return V306Setup({{0, 3}, {3, 3}, {6, 2}, {8, 2}}, kRecordBlock | 5u << 16, addr);
}

// Its devices: socket 1 bad at 4 (partition 1), socket 3 at 1 and 5.
inline bbtest::SchemeDevices V306RecordDevices() {
    bbtest::SchemeDevices d;
    d.badBlocks[1] = {4};
    d.badBlocks[3] = {1, 5};
    return d;
}

// FMD 5: the map table in the first page of block 0 (partition 0's first block), after the
// boot header's bytes: the count at 1024, entry e at main offset 1028 + 4 e.
inline constexpr u32 kTableOffset = 1024;

struct Entry {
    u32 block, group;
};

// A file-system region: its header (at 0 of block h: header blocks, groups, entries, data
// blocks, reserve start, mapping-table size) and its entry table from byte 48.
struct Region {
    u32 h = 0;
    u32 headerBlks = 1, groups = 1, dataBlks = 0, rvdStart = 0, mapTableSize = 2048;
    std::vector<Entry> entries; // PhysicalBlkNum = entries.size() unless physBlks is set
    u32 physBlks = kNone;
    u32 Blocks() const { return headerBlks + 1 + dataBlks; }
};

class Fmd5Setup {
public:
    SchemeSetup s;

    // The map table names each block itself until Table changes it.
    Fmd5Setup(const std::vector<Part>& parts, u32 feature, u32 blocks = 300, u32 imageBlocks = 40,
              bool x16 = false) {
        s.uniqueId = 178;
        s.geometry.blocks = blocks;
        s.geometry.pagesPerBlock = 4;
        if (x16) {
            s.geometry.widthBits = 16;
            s.geometry.mainWords = 1024;
            s.geometry.spareWords = 64;
        }
        s.image = bbtest::PatternImage(s.geometry, imageBlocks);
        s.values["FMD Version"] = 0x500;
        s.values["Feature set"] = feature;
        s.values["Map Table Offset"] = kTableOffset;
        s.values["FielSystem Start Block"] = kNone;
        PutPartitions(s, parts);
        std::vector<u32> identity(blocks);
        for (u32 e = 0; e < blocks; ++e)
            identity[e] = e;
        Table(identity);
    }

    // A 32-bit little-endian value at a raw image offset, as the device's bus stores it.
    void Put(u64 raw, u32 v) {
        u8 le[4];
        mtkref::PutLE32(le, v);
        const bool x16 = s.geometry.widthBits == 16;
        for (u32 i = 0; i < 4; ++i)
            s.image[raw + (x16 ? (i ^ 1) : i)] = le[i];
    }

    void Table(const std::vector<u32>& entries) {
        const u32 main = s.geometry.MainBytes(), spare = s.geometry.SpareBytes();
        for (u32 e = 0; e < entries.size(); ++e) {
            const u64 a = kTableOffset + 4 + 4 * u64(e);
            Put(a + (a / main) * spare, entries[e]);
        }
    }

    // The file system from image block `start` over `blocks` blocks, physically from `phys`.
    void FileSystem(u32 start, u32 blocks, u32 phys, const std::vector<Region>& regions) {
        s.values["FielSystem Start Block"] = start;
        s.values["FielSystem Start Physical Block"] = phys;
        s.values["FileSystem Physical number of Blocks"] = 256;
        Put(kTableOffset, blocks);
        for (const Region& r : regions)
            PutRegion(r);
    }

    void PutRegion(const Region& r) {
        const u64 base = r.h * s.geometry.BlockBytes();
        const u32 fields[8] = {r.headerBlks,
                               r.groups,
                               r.physBlks == kNone ? u32(r.entries.size()) : r.physBlks,
                               r.dataBlks,
                               0,
                               r.rvdStart,
                               0,
                               r.mapTableSize};
        for (u32 f = 0; f < 8; ++f)
            Put(base + 4 * f, fields[f]);
        for (u32 e = 0; e < r.entries.size(); ++e)
            Put(base + 48 + 4 * e, r.entries[e].block << 8 | r.entries[e].group);
    }
};

// The file system of the FMD 5 region cases: code partitions 0 (0, 2) and 1 (2, 2) in mode
// 3; from image block 10, region 0 with one header block, three groups and ten data blocks
// on 40-49, reserve entries from 12; region 1 at 22 without header blocks (its header in
// the map block), two data blocks and 256 entries, the top one of group 0.
inline Region Fmd5Region0() {
    Region r;
    r.h = 10;
    r.headerBlks = 1;
    r.groups = 3;
    r.dataBlks = 10;
    r.rvdStart = 12;
    r.mapTableSize = 4096;
    for (u32 e = 0; e < 10; ++e)
        r.entries.push_back({40 + e, e % 3});
    r.entries.push_back({50, 0});
    r.entries.push_back({51, 0});
    const u32 groups[8] = {0, 1, 2, 0, 1, 2, 0, 0};
    for (u32 e = 12; e < 20; ++e)
        r.entries.push_back({60 + e - 12, groups[e - 12]});
    return r;
}

inline Region Fmd5Region1() {
    Region r;
    r.h = 22;
    r.headerBlks = 0;
    r.groups = 2;
    r.dataBlks = 2;
    r.rvdStart = 2;
    r.mapTableSize = 2048;
    r.entries = {{100, 0}, {101, 1}};
    for (u32 e = 2; e < 256; ++e)
        r.entries.push_back({110 + (e - 2) % 150, e == 254 ? 1u : 0u});
    return r;
}

inline Fmd5Setup Fmd5FsCase(u32 physStart = 10, bool x16 = false) {
    Fmd5Setup f({{0, 2}, {2, 2}}, 3, 300, 40, x16);
    f.FileSystem(10, 15, physStart, {Fmd5Region0(), Fmd5Region1()});
    return f;
}

// Its devices: socket 1 bad at data 2 (group 2) and region 0's top entry; socket 2 at data
// 3 (group 0), its first reserve and region 1's top entry.
inline bbtest::SchemeDevices Fmd5FsDevices() {
    bbtest::SchemeDevices d;
    d.badBlocks[1] = {42, 67};
    d.badBlocks[2] = {43, 60, 213};
    return d;
}

} // namespace mtkwct
