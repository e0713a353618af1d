// The reserved block area (RBA) of the GBBM schemes: the device's top blocks, whose good
// blocks carry the scheme's control blocks and replace the bad blocks of the user area
// below it. The user area is split at the unlocked start: bad blocks of the locked part
// below it take good blocks downward from the top control blocks, those of the unlocked
// part good blocks upward from the bottom ones; a bad block inside the RBA stands for
// itself. Each socket's choice is written into `remap_blk` of its listed bad blocks.
//
// The pieces work on the members every scheme has from BadBlockMgr (the per-socket lists,
// the geometry, the host), so a scheme derived from it directly calls them with its own
// layout and control-block arrays; errors are reported at the scheme's site.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

// The areas as the scheme read them from its host parameters.
struct GbbmLayout {
    u32 rbaStart;
    u32 rbaBlocks;
    u32 ubaStart;
    u32 unlockedStart;
};

// A scheme's control blocks, one 4-entry array (per socket index) each: `bottom[0]` is the
// lowest good block from the RBA start, `bottom[1]` the next good one above it, ...;
// `top[0]` the highest good block of the device, `top[1]` the next good one below it, ...
// Logical control block d is bottom[d], then top[d - bottomCount].
struct GbbmControlBlocks {
    static constexpr u32 kMax = 4;
    u32* bottom[kMax];
    u32 bottomCount;
    u32* top[kMax];
    u32 topCount;

    u32 Count() const { return bottomCount + topCount; }
    u32* Block(u32 d) const { return d < bottomCount ? bottom[d] : top[d - bottomCount]; }
};

namespace GbbmArea {

// The first read of "RBA area: Number of blocks": the bad-block limit is the RBA less its
// control blocks, set before the base Initialize sizes the lists from it. An RBA that
// cannot hold the control blocks, or larger than the device, is refused here with 553
// `Invalid setting for "RBA area: Number of blocks"`, before anything is sized.
void ReadBadBlockLimit(BadBlockMgr& mgr, u32 controlBlocks, const ErrorSite& site);

// "RBA area: Start block", "RBA area: Number of blocks" and "UBA area: Start block", each
// with its event-log line.
void ReadAreas(BadBlockMgr& mgr, GbbmLayout& layout, const ErrorSite& site);

// The layout against the device and the image, each fault 553 with its message.
void CheckLayout(const BadBlockMgr& mgr, const GbbmLayout& layout, const ErrorSite& site);

// Logical image blocks of the user area: the image from the UBA start on, less the RBA's
// blocks when the image runs over it.
u32 UserBlocks(const BadBlockMgr& mgr, const GbbmLayout& layout);

// Logical blocks first .. first + count - 1 selected for programming and erasing; one commit.
void SelectControlBlocks(BadBlockMgr& mgr, u32 first, u32 count);

// Socket i failed by a scheme's acceptance check: the event-log line (format filled with
// count and the DUT number i + 1) and the READ failure report; false when the host
// answered 0.
bool FailSocket(BadBlockMgr& mgr, int i, const char* format, u32 count);

// Control blocks and replacements of every socket. A socket with more listed bad blocks
// than the limit is failed and left. Replacements running into each other are 552 "RBA
// table overflow". 1 when the host answered 0 to a socket's failure, else 0. Bad blocks
// below `replacedFrom` (a boot area the scheme places by skipping) get no replacement.
int CalculateReplacements(BadBlockMgr& mgr, const GbbmLayout& layout, const GbbmControlBlocks& control,
                          const ErrorSite& site, u32 replacedFrom = 0);

// Physical block of logical block logBlk on every socket index: image blocks below
// userBlocks from the UBA start on (past the RBA where they reach it) or their
// replacement, then the control blocks. Beyond them: 40 without message; an image block
// beyond the device: 553.
void Translate(BadBlockMgr& mgr, const GbbmLayout& layout, const GbbmControlBlocks& control, u32 userBlocks,
               u32 logBlk, u32 phys[4], const ErrorSite& site);
// The image-block part of it: image block logBlk from the UBA start on, past the RBA where it
// reaches it, or the socket's replacement; beyond the device 553.
void TranslateImageBlock(BadBlockMgr& mgr, const GbbmLayout& layout, u32 logBlk, u32 phys[4],
                         const ErrorSite& site);

} // namespace GbbmArea
