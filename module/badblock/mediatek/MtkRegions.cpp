/*
 * Does the block and slot arithmetic for the regions from a socket's list of bad blocks, and
 * reports sockets that break a limit. RegionOfSlot walks the counts CountBad filled in, so a slot
 * number must be resolved against the same array that gave the capacity. Nothing is kept between
 * calls: the caller owns the counts and the mask of failed sockets.
 */
#include "MtkRegions.h"

#include <cstdio>

#include "ByteOrder.h"
#include "badblock/shared/BlockMap.h"

namespace MtkRegions {

namespace {
// Clamped because the subtraction is unsigned: 4 bad blocks leave 240 slots, 250 leave 0.
u32 Slots(u32 bad) {
    return bad < kSlots ? kSlots - bad : 0;
}
} // namespace

u32 CountBad(const BadBlockMgr& mgr, int s, u32 start, u32 regions, u32* bad) {
    const u32 listed = mgr.ListedBadBlocks(s);
    u32 capacity = 0;
    for (u32 k = 0; k < regions; ++k) {
        const u32 first = start + kBlocks * k;
        u32 n = 0;
        for (u32 e = 0; e < listed; ++e)
            n +=
                mgr.m_blk_bad_tbl[s][e].blk_num >= first && mgr.m_blk_bad_tbl[s][e].blk_num - first < kBlocks;
        bad[k] = n;
        capacity += Slots(n);
    }
    return capacity;
}

u32 AreaBad(const BadBlockMgr& mgr, int s, u32 start, u32 regions) {
    // Computed in 64 bits so that an area ending near the top of the 32-bit range does not wrap.
    const u64 end = u64(start) + u64(kBlocks) * regions;
    const u32 listed = mgr.ListedBadBlocks(s);
    u32 count = 0;
    for (u32 e = 0; e < listed; ++e)
        count += mgr.m_blk_bad_tbl[s][e].blk_num >= start && mgr.m_blk_bad_tbl[s][e].blk_num < end;
    return count;
}

u32 TableBlock(const BadBlockMgr& mgr, int s, u32 start, u32 k) {
    const u32 first = start + kBlocks * k;
    u32 b = first;
    while (b - first < kBlocks && mgr.IsListedBad(s, b))
        ++b;
    return b - first < kBlocks ? b : BlockMap::kUnmapped;
}

// Adds up slots until the sum passes v. Bad counts 4 and 0 give sums 240 and 484, so slot 239 lies
// in region 0 and slot 240 in region 1. A v at or past the total would run off the array.
u32 RegionOfSlot(const u32* bad, u32 v) {
    u32 k = 0;
    for (u32 c = Slots(bad[0]); c <= v;)
        c += Slots(bad[++k]);
    return k;
}

u32 StoreRegionValue(u8* page, u32 bad) {
    const u32 value = bad + 12;
    StoreLE32(page + 64, value);
    StoreLE32(page + 320, value);
    return value;
}

bool LimitLine(const BadBlockMgr& mgr, int s, int skt, u32 maxBad, u32 start, u32 regions, u32 logical,
               char* line, size_t size) {
    const u32 listed = mgr.ListedBadBlocks(s);
    if (listed > maxBad) {
        std::snprintf(line, size, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(listed), skt,
                      int(maxBad));
        return true;
    }
    if (regions == 0)
        return false;
    const u32 count = AreaBad(mgr, s, start, regions);
    // Two regions with 400 logical blocks allow 488 - 400 = 88 bad blocks. The subtraction is
    // unsigned, so logical must not exceed the slots.
    const u32 allowed = kSlots * regions - logical;
    if (count <= allowed)
        return false;
    std::snprintf(line, size, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n", int(count),
                  skt, int(allowed));
    return true;
}

bool FailSocketOnce(FlashProgAPI& api, u8& failed, int s, const char* line) {
    if (failed & (1u << s))
        return true;
    // Set before the host answers, so even after a refusal a later call returns true without
    // posting.
    failed = u8(failed | (1u << s));
    api.EventLogPost(line);
    return api.MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) != 0;
}

} // namespace MtkRegions
