// The fixed layouts of the two Voicemate2 schemes as data: which logical blocks skip inside
// which area, which land on runs of consecutive good blocks, which all share one block, the
// 398-block regions at the top of the device, the management page's entries and the
// address-table blocks copied into the host work space. The two schemes differ only in
// these numbers; VoicemateScheme does the rest once for both.
#pragma once

#include "Types.h"

namespace Voicemate {

constexpr u32 kMaxRuns = 10;
constexpr u32 kMaxRegions = 6;
constexpr u32 kMaxSkipAreas = 6;
constexpr u32 kMaxFixedEntries = 10;
constexpr u32 kMaxRunTables = 2;

// A region: 398 blocks; tables at +0, +1 and +68 with companions +2, +3, +69; a data area
// from pair 2 + 2 clamped below +68 and a table area from +68 clamped below +398.
constexpr u32 kRegionBlocks = 398;
constexpr u32 kRegionTableArea = 68;
constexpr u32 kRegionCopied = 6;                                         // blocks copied per region
constexpr u32 kRegionCopiedOffset[kRegionCopied] = {0, 1, 2, 3, 68, 69}; // from the region base
constexpr u32 kRegionSlots = 5 * kRegionCopied;                          // the image's and 4 copies

// The management page's entries of the bad-block list, and how many it has room for.
constexpr u32 kBadListEntry = 200;
constexpr u32 kBadListEntries = 200;

// A block number of the layout: `value`, or D - `value` when counted from the device's end.
struct LayoutBlock {
    u32 value;
    bool fromEnd;
    u32 On(u32 devBlocks) const { return fromEnd ? devBlocks - value : value; }
};

// Logical first..last skip from `first`; a result above `last` becomes `last`.
struct SkipArea {
    u32 first;
    u32 last;
};

// A management-page entry known from the layout alone (written when the devices change) or
// the first good block at or after `block` (written once the bad blocks are known).
struct FixedEntry {
    u8 entry;
    bool search;
    LayoutBlock block;
};

// An address table outside the regions: every address in `table` is moved into block
// `run` + 2 of that socket, the code words going into `companion`.
struct RunTable {
    u32 table;
    u32 companion;
    u32 run;
    u32 slot; // first work-space slot: the two image blocks, then each socket's two copies
};

struct VoicemateLayout {
    // Runs of consecutive good blocks from logical `runFirst` on: run k holds runLength[k]
    // logical blocks and writes runEntries[k] entries (its first block; that block plus its
    // length; the same again) from entry 2 on.
    u32 runFirst;
    u32 runCount;
    u8 runLength[kMaxRuns];
    u8 runEntries[kMaxRuns];
    // Logical blocks after the runs up to `sharedBlock` all land on `sharedBlock`.
    u32 sharedBlock;
    // Skip areas after logical block 0 (ascending), then the one from `lastAreaFirst` to the
    // block below the first region, and the tail above the regions, its length counted
    // from the device's end.
    u32 areaCount;
    SkipArea areas[kMaxSkipAreas];
    u32 lastAreaFirst;
    u32 tailBlocks; // 0: the regions run to the device's end
    // Entries below 100 that come from the layout and the searches.
    u32 fixedCount;
    FixedEntry fixed[kMaxFixedEntries];
    // Address tables outside the regions.
    u32 runTableCount;
    RunTable runTables[kMaxRunTables];
    // First work-space slot of region 0's blocks.
    u32 regionSlot;
};

} // namespace Voicemate
