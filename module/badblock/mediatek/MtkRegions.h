// The MediaTek schemes' file-system regions: 256-block regions from a start block, each
// offering 244 slots to the file-system blocks, its first good block the region's table
// block. What a scheme keeps of them (bad counts, slots, maps) stays the scheme's.
#pragma once

#include "badblock/BadBlockMgr.h"

namespace MtkRegions {

constexpr u32 kBlocks = 256, kSlots = 244;

// bad[k] = socket s's listed bad blocks in region k of `regions` from `start`; returns
// the slots they all offer (a region with more bad blocks than slots offers none).
u32 CountBad(const BadBlockMgr& mgr, int s, u32 start, u32 regions, u32* bad);

// Socket s's listed bad blocks in the area of `regions` regions from `start`.
u32 AreaBad(const BadBlockMgr& mgr, int s, u32 start, u32 regions);

// The first good block of region k from `start`, or BlockMap::kUnmapped when it has none.
u32 TableBlock(const BadBlockMgr& mgr, int s, u32 start, u32 k);

// The region that holds slot v, counting each region's slots from the first (v below
// the slots CountBad returned).
u32 RegionOfSlot(const u32* bad, u32 v);

// A region table page's value (its bad blocks + 12) at bytes 64 and 320; returns it.
u32 StoreRegionValue(u8* page, u32 bad);

// Socket s's first broken bad-block limit as its event-log line (socket number skt): more
// listed bad blocks than maxBad, or, with an area of `regions` regions from `start` (0: no
// area), more bad blocks there than its slots leave beside the `logical` file-system blocks.
// False when the socket keeps within both.
bool LimitLine(const BadBlockMgr& mgr, int s, int skt, u32 maxBad, u32 start, u32 regions, u32 logical,
               char* line, size_t size);

// Posts `line` and fails socket s for the read step, once: a socket already in `failed` is
// not reported again for what its placement runs into next. False when the host refused.
bool FailSocketOnce(FlashProgAPI& api, u8& failed, int s, const char* line);

} // namespace MtkRegions
