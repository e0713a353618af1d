// How a partition scheme places each socket's image data: inside each used partition the
// data blocks go, in order, onto the good blocks of that partition, so a bad block in one
// partition never moves another partition's data. A socket with fewer good blocks in a
// partition than the partition's data needs is failed there and the others go on.
#pragma once

#include "PartitionTable.h"

struct PartitionWalkRules {
    // The event-log line of a short partition, with the partition index and the host's
    // socket number.
    const char* notEnoughFormat;
    // true: the bad-block count is compared with Size - Length as signed 32-bit values,
    // so a Length beyond the size always comes out short; false: unsigned.
    bool signedCountTest;
    // Blocks of image header before the data: the physical cursor of a partition starts
    // that many blocks below its Start.
    u32 headerBlocks;
    // Where the mapping's consistency checks report.
    ErrorSite assertSite;
    // A scheme's own check of partition p on a socket, run after the partition's bad blocks
    // are counted and before its shortage is tested (a socket can fail both, this first).
    typedef void (*AreaCheck)(BadBlockMgr& mgr, int socket, u32 p);
    AreaCheck areaCheck = nullptr;
};

namespace PartitionWalk {

// The socket's listed bad blocks inside [start, end].
u32 CountBadBlocks(const BadBlockMgr& mgr, int socket, u32 start, u32 end);
// Whether the socket lists a block of [start, end] bad, `except` aside.
bool ListsBadIn(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 except);

// Logical blocks start..end of one socket's map: each to the next good block from the
// cursor on, the cursor starting `headerBlocks` below start.
void MapPartition(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 headerBlocks, u32* map);

// The whole placement of one socket: its map cleared, then each used partition in index
// order counted into badCounts[p], its shortage reported, and mapped (a later partition's
// entries win where two overlap in the image). True when the host answered a shortage
// report with 0.
bool MapSocket(BadBlockMgr& mgr, int socket, const PartitionTable& table, const PartitionWalkRules& rules,
               u32* map, u32* badCounts);

// MapSocket for every socket index that has a map and its counts; true when any answer was 0.
bool MapSockets(BadBlockMgr& mgr, const PartitionTable& table, const PartitionWalkRules& rules,
                u32* const maps[MAX_SOCKET_NUM], u32* const badCounts[MAX_SOCKET_NUM]);

// A socket short of good blocks in partition p: the line (partition index, host socket
// number) posted and the socket failed (READ, address 0, value 1). The host's answer: 0
// means the step fails.
u8 ReportShort(BadBlockMgr& mgr, int socket, u32 p, const char* format);

// A partition the walk can place: End on the device and Start not negative as a signed
// value, else error 32 at the site (false).
bool Mappable(BadBlockMgr& mgr, u32 start, u32 end, const ErrorSite& site);

// The walk and the count over an ascending list the scheme keeps itself (its bad blocks
// in another numbering than the device's); map entries are in that numbering too.
u32 CountListed(const u32* list, u32 listed, u32 start, u32 end);
void MapPartitionOnList(const u32* list, u32 listed, u32 start, u32 end, u32 headerBlocks, u32* map);

// MapPartition with the cursor tested against every entry of the socket's list, not only
// the entry at the walk's position: no listed block is ever placed, also below start
// when the cursor starts there (image header).
void MapPartitionSearchingList(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 headerBlocks,
                               u32* map);

// Logical blocks firstLogical..end onto the good blocks from cursorStart on, for a
// partition whose logical numbers do not start at its first block (entries below
// cursorStart passed over).
void MapPartitionFrom(const BadBlockMgr& mgr, int socket, u32 firstLogical, u32 end, u32 cursorStart,
                      u32* map);

} // namespace PartitionWalk
