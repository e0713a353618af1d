/*
 * Places logical blocks in zones so that the skip starts afresh in each zone, and checks every
 * socket's listed bad blocks zone by zone against a limit. ProgBlocks and Translate must be given
 * the same numbering, or the count and the placement disagree.
 */
#include "badblock/shared/ZoneSkip.h"

#include <cstdio>

namespace ZoneSkip {

namespace {

// The zone of a logical block and the physical block its skip starts from.
void ZoneStart(ZONE_NUMBERING_E numbering, u32 logBlk, u32& zone, u32& start) {
    if (numbering == ZONE_THOUSAND_EACH) {
        zone = logBlk / kZoneLogical;
        start = logBlk + kZoneSpare * zone;
        return;
    }
    // Zone 0 holds one block more here, so logical kZoneLogical is still in it. The next one,
    // kZoneLogical + 1, starts zone 1 at kZoneLogical + kZoneSpare.
    zone = logBlk == 0 ? 0 : (logBlk - 1) / kZoneLogical;
    start = zone == 0 ? logBlk : logBlk + kZoneSpare * zone - 1;
}

} // namespace

u32 ProgBlocks(const BadBlockMgr& mgr, ZONE_NUMBERING_E numbering, u32 zones) {
    u32 reserve = kZoneSpare * zones;
    if (numbering == ZONE_FIRST_HOLDS_ONE_MORE && reserve > 0)
        --reserve;
    // Unsigned: a device without a whole zone is refused by Initialize before any count
    // is used.
    const u32 room = mgr.m_dev_blocks - reserve;
    return mgr.m_img_blocks < room ? mgr.m_img_blocks : room;
}

void Translate(const BadBlockMgr& mgr, ZONE_NUMBERING_E numbering, u32 logBlk, u32 phys[4],
               const SkipWalkSite& site) {
    u32 zone = 0, start = 0;
    ZoneStart(numbering, logBlk, zone, start);
    // Walking from the zone's first block leaves bad blocks of earlier zones out.
    SkipWalk(mgr, start, phys, kZoneBlocks * zone, site);
}

int LimitCheck(BadBlockMgr& mgr, u32 zones, u32 limit) {
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 listed = mgr.ListedBadBlocks(s);
        for (u32 z = 0; z < zones; ++z) {
            u32 count = 0;
            for (u32 e = 0; e < listed; ++e) {
                const u32 b = mgr.m_blk_bad_tbl[s][e].blk_num;
                if (b >= kZoneBlocks * z && b - kZoneBlocks * z < kZoneBlocks)
                    ++count;
            }
            if (count <= limit)
                continue;
            char msg[80];
            std::snprintf(msg, sizeof msg, "Too many bad blocks in DUT%d (Zone %d: %d blks)", s + 1, int(z),
                          int(count));
            mgr.m_prog_api_p->EventLogPost(msg);
            if (mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
                result = 1;
            // Only a socket's first zone over the limit is reported; the other sockets are still
            // checked.
            break;
        }
    }
    return result;
}

} // namespace ZoneSkip
