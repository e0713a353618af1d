// The zoned skip: the device in zones of 1024 blocks, each holding 1000 logical blocks, so
// a bad block shifts data only inside its own zone and never into the next one. Two
// numberings exist: zone 0 holding one logical block more (1001, then 1000 a zone), or
// every zone holding 1000. The blocks above the last whole zone form a partial zone the
// numbering runs on into.
#pragma once

#include "SkipWalk.h"
#include "badblock/BadBlockMgr.h"

enum ZONE_NUMBERING_E : u32 {
    ZONE_FIRST_HOLDS_ONE_MORE = 0, // zone 0: logical 0-1000; zone z: 1000z + 1 to 1000z + 1000
    ZONE_THOUSAND_EACH = 1,        // zone z: logical 1000z to 1000z + 999
};

namespace ZoneSkip {

constexpr u32 kZoneBlocks = 1024;
constexpr u32 kZoneLogical = 1000;
constexpr u32 kZoneSpare = kZoneBlocks - kZoneLogical;

// Whole zones of the device.
inline u32 ZoneCount(u32 devBlocks) {
    return devBlocks / kZoneBlocks;
}

// Logical blocks the device can hold in the numbering: the image, up to the device less
// the spare blocks of every whole zone (one fewer in the numbering whose zone 0 holds one
// more).
u32 ProgBlocks(const BadBlockMgr& mgr, ZONE_NUMBERING_E numbering, u32 zones);

// The translation of logBlk on every socket: the skip from the zone's first block, starting
// at the logical block's place in its zone; bad blocks of lower zones never count. A
// placement beyond the device is reported at the site.
void Translate(const BadBlockMgr& mgr, ZONE_NUMBERING_E numbering, u32 logBlk, u32 phys[4],
               const SkipWalkSite& site);

// Per socket and whole zone, more than `limit` listed bad blocks in the zone posts
// "Too many bad blocks in DUT%d (Zone %d: %d blks)" (socket index + 1) and fails the socket
// (READ, address 0, value 1), no further zone of it. 1 when the host answered 0 to a
// failure, else 0.
int LimitCheck(BadBlockMgr& mgr, u32 zones, u32 limit);

} // namespace ZoneSkip
