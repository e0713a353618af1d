// The image of the scheme "MTK WCT/SE2/CS5" (178) in its tests: blocks of four pages, the
// partitions and the file system as host parameters, the slot table (count, then the slots
// as LE32 words) at "Map Table Offset", the block after the regions' table blocks.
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
    s.values["Max Partitions"] = u32(parts.size());
    for (u32 n = 0; n < parts.size(); ++n) {
        const std::string name = "MTK Partition " + std::to_string(n);
        s.values[name + " Start"] = parts[n].start;
        s.values[name + " Size"] = parts[n].size;
        s.values[name + " Attribute"] = parts[n].attr;
        s.values[name + " Max Blks"] = parts[n].max;
    }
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

} // namespace mtkwct
