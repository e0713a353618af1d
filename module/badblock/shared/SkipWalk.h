// The skip placement every skipping scheme uses: logical block n from a start block on
// goes to the n-th good block at or after it, on each socket by that socket's own list of
// reported bad blocks. It works on the members every scheme has from BadBlockMgr (the
// per-socket lists and the device's block count), so a scheme of any base can call it;
// only where a placement beyond the device is reported differs between the schemes, and
// that comes in as the site.
#pragma once

#include "badblock/BadBlockMgr.h"

// Which sockets a placement beyond the device is an error for.
enum SKIP_CHECK_E : u32 {
    SKIP_CHECK_ALL_SOCKETS = 0,    // every socket index, in the run or not
    SKIP_CHECK_ACTIVE_SOCKETS = 1, // only the sockets the host still runs
};

// Where a placement beyond the device is reported: error 40 with no message under this
// line and file.
struct SkipWalkSite {
    u16 line;
    const char* file;
    SKIP_CHECK_E check;
};

// The translation of logBlk on all four socket indexes into phys. A block below startBlk
// counts no bad block and maps to itself, bad or not; bad blocks below startBlk never
// count. A socket the site checks whose placement is at or beyond the device's blocks is
// reported through the host, which does not return.
void SkipWalk(const BadBlockMgr& mgr, u32 logBlk, u32 phys[4], u32 startBlk, const SkipWalkSite& site);

// The placement on one socket index, unchecked.
u32 SkipWalkSocket(const BadBlockMgr& mgr, int socket, u32 logBlk, u32 startBlk);

// How many logical blocks the skip from block 0 can place on every socket it accepts: the
// image, up to the device less the last m_blk_bad_max blocks, the reserve that a socket
// with the most accepted bad blocks needs.
u32 SkipWalkProgBlocks(const BadBlockMgr& mgr);
