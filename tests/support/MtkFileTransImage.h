// The image of the scheme "MTK File Trans format" (99) in its tests: blocks of two pages,
// the partitions as host parameters and the file system's slot table as LE32 words at the
// start of an image block.
#pragma once

#include "support/MtkSpareReference.h"
#include "support/SchemeHarness.h"

#include <string>
#include <vector>

namespace mtkfile {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kScheme = 99;
inline constexpr u32 kNone = 0xFFFFFFFF;

struct Part {
    u32 start = kNone, size = 0, codeFlag = 1, mflag = 0;
};

inline SchemeGeometry Geometry(u32 blocks) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 2;
    return g;
}

// Partitions as given, the rest unused code partitions; an image of `blocks` pattern
// blocks with the slot table in block slotBlock.
inline SchemeSetup MtkSetup(const std::vector<Part>& parts, u32 devBlocks, u32 imageBlocks, u32 slotBlock = 0,
                            const std::vector<u32>& slots = {}, const SchemeGeometry* geometry = nullptr) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = geometry ? *geometry : Geometry(devBlocks);
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    for (u32 n = 0; n < 16; ++n) {
        const Part p = n < parts.size() ? parts[n] : Part{};
        const std::string name = "MTK Partition " + std::to_string(n + 1);
        s.values[name + " Start"] = p.start;
        s.values[name + " Size"] = p.size;
        s.values[name + " CodeFlag"] = p.codeFlag;
        s.values[name + " MFlag"] = p.mflag;
    }
    const u64 at = u64(slotBlock) * s.geometry.BlockBytes();
    for (u32 l = 0; l < slots.size(); ++l)
        mtkref::PutLE32(s.image.data() + at + 4 * l, slots[l]);
    return s;
}

// P1 0/3 and P2 4/1 with a block table, P3 the file-system partition from 8 with three
// regions and 11 file-system blocks: slots 0-9 in region 0 and 244 (C(0) with no bad
// block) in region 1; region 2 gets none.
inline constexpr u32 kFs = 8, kL = 11, kR = 3, kTables = kFs + kL, kSlotBlock = kTables + kR;
inline const std::vector<u32> kSlots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 244};
inline SchemeSetup ThreeRegions() {
    return MtkSetup({{0, 3, 1, 0}, {4, 1, 1, 1}, {kFs, 256 * kR, 0, kL}}, 800, kSlotBlock + 1, kSlotBlock,
                    kSlots);
}

// Socket 0 no bad block, 1 region 1's first block, 2 one in region 0, 3 blocks 3 and 4.
inline SchemeDevices ThreeRegionDevices() {
    SchemeDevices d;
    d.badBlocks = {{{}, {kFs + 256}, {10}, {3, 4}}};
    return d;
}

} // namespace mtkfile
