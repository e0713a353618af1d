/*
 * Maps a partition's logical blocks onto physical ones by stepping over the blocks in a socket's
 * bad-block list. MapSocket runs the full sequence for one socket: clear the map, then for each
 * used partition count the bad blocks, report a shortage, check the bounds and walk. The other
 * mapping functions expose the walk alone, with variations in the list used, the search and the
 * starting point. They share the WalkRange template, which reads either kind of list through a
 * small accessor.
 */
#include "PartitionWalk.h"

#include "badblock/shared/BlockMap.h"

#include <cstdio>

namespace PartitionWalk {

namespace {

// The socket's list seen as numbers: the engine's list, or a list a scheme keeps itself.
struct EngineList {
    const BadBlockMgr::BadBlkTable* list;
    u32 operator()(u32 k) const { return list[k].blk_num; }
};
struct PlainList {
    const u32* list;
    u32 operator()(u32 k) const { return list[k]; }
};

// The order of the list does not matter here, but a block listed twice is counted twice. Both
// bounds are inclusive.
template <class List> u32 Count(List at, u32 listed, u32 start, u32 end) {
    u32 count = 0;
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = at(e);
        if (b >= start && b <= end)
            ++count;
    }
    return count;
}

// Searches the whole list, so it needs no ordering, at the cost of a full pass for each cursor
// position tested.
template <class List> bool Contains(List at, u32 listed, u32 block) {
    for (u32 e = 0; e < listed; ++e)
        if (at(e) == block)
            return true;
    return false;
}

// Logical blocks first..end onto the cursor, which skips listed blocks. An ascending list
// needs only the entry at the walk's position (entries below skipFrom passed over first);
// with `wholeList` the cursor is tested against all of it, so a cursor that starts below
// skipFrom (image header) never lands on a listed block either.
template <class List>
void WalkRange(List at, u32 listed, u32 skipFrom, u32 first, u32 end, u32 cursor, bool wholeList, u32* map) {
    // Without this, an entry below the walk's range would stay at position k, never equal the
    // cursor, and hide all the entries after it.
    u32 k = 0;
    while (k < listed && at(k) < skipFrom)
        ++k;
    // The 64-bit counter lets the loop end even when end is the largest 32-bit value.
    for (u64 logical = first; logical <= end; ++logical) {
        // A loop rather than a single test, so that a run of bad blocks is crossed in one go. With
        // list 12, 13 and a walk from 10, logical 10 and 11 stay put, 12 goes to 14 and 13 to 15.
        // The quick test needs a strictly ascending list: after a repeated entry, k would stand
        // still and later bad blocks would be missed.
        while (wholeList ? Contains(at, listed, cursor) : k < listed && at(k) == cursor) {
            ++k;
            ++cursor;
        }
        map[logical] = cursor++;
    }
}

template <class List>
void Walk(List at, u32 listed, u32 start, u32 end, u32 headerBlocks, bool wholeList, u32* map) {
    // The cursor starts headerBlocks below the partition's Start, because the data lie that many
    // blocks further on in the image. With Start 10 and 2 header blocks, logical 10 goes to
    // physical 8.
    WalkRange(at, listed, start, start, end, start - headerBlocks, wholeList, map);
}

} // namespace

u32 CountBadBlocks(const BadBlockMgr& mgr, int socket, u32 start, u32 end) {
    return Count(EngineList{mgr.m_blk_bad_tbl[socket]}, mgr.ListedBadBlocks(socket), start, end);
}

// Answers whether a range holds a bad block other than one given exception. An except value
// outside the range excludes nothing.
bool ListsBadIn(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 except) {
    const u32 listed = mgr.ListedBadBlocks(socket);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = mgr.m_blk_bad_tbl[socket][e].blk_num;
        if (b >= start && b <= end && b != except)
            return true;
    }
    return false;
}

void MapPartition(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 headerBlocks, u32* map) {
    // The list is ascending: one pass moves the cursor over each run of bad blocks.
    Walk(EngineList{mgr.m_blk_bad_tbl[socket]}, mgr.ListedBadBlocks(socket), start, end, headerBlocks, false,
         map);
}

// The result is true only if the host answered 0 to a shortage report; a failed bounds check does
// not show in it. A short partition is still mapped, and so are those after it.
bool MapSocket(BadBlockMgr& mgr, int socket, const PartitionTable& table, const PartitionWalkRules& rules,
               u32* map, u32* badCounts) {
    bool refusedAnswer = false;
    BlockMap::Clear(map, mgr.m_dev_blocks);
    // All counts are zeroed before the walk, since it can return early and would otherwise leave
    // old counts for the later partitions.
    for (u32 p = 0; p < table.count; ++p)
        badCounts[p] = 0;
    for (u32 p = 0; p < table.count; ++p) {
        if (!table.Used(p))
            continue;
        badCounts[p] = CountBadBlocks(mgr, socket, table.start[p], table.end[p]);
        // The optional hook runs after the count is stored and before the shortage is judged.
        if (rules.areaCheck)
            rules.areaCheck(mgr, socket, p);
        const u32 spare = table.size[p] - table.length[p];
        // The signed form also catches a Length above the size. With size 10, Length 12 and no bad
        // blocks, spare wraps to 4294967294: the unsigned test sees enough room, while the signed
        // difference is 2 and reports the shortage.
        const bool shortOfBlocks =
            rules.signedCountTest ? s32(badCounts[p] - spare) > 0 : badCounts[p] > spare;
        // ReportShort is reached only when blocks are short, because the left side is tested
        // first.
        if (shortOfBlocks && ReportShort(mgr, socket, p, rules.notEnoughFormat) == 0)
            refusedAnswer = true;
        if (!Mappable(mgr, table.start[p], table.end[p], rules.assertSite))
            return refusedAnswer;
        MapPartition(mgr, socket, table.start[p], table.end[p], rules.headerBlocks, map);
    }
    return refusedAnswer;
}

// Sockets lacking a map or a count array are passed over. A 0 answer on one socket does not stop
// the others from being mapped.
bool MapSockets(BadBlockMgr& mgr, const PartitionTable& table, const PartitionWalkRules& rules,
                u32* const maps[MAX_SOCKET_NUM], u32* const badCounts[MAX_SOCKET_NUM]) {
    bool refusedAnswer = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (maps[s] && badCounts[s] && MapSocket(mgr, s, table, rules, maps[s], badCounts[s]))
            refusedAnswer = true;
    return refusedAnswer;
}

// The format must take two ints, the partition index and then the socket number. The host's answer
// is returned unchanged for the caller to judge.
u8 ReportShort(BadBlockMgr& mgr, int socket, u32 p, const char* format) {
    char line[100];
    std::snprintf(line, sizeof line, format, int(p), int(BadBlockMgr::SocketNumChange(u32(socket) + 1)));
    mgr.m_prog_api_p->EventLogPost(line);
    // The socket is passed as a bit mask: socket 2 becomes 4.
    return mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << socket), 0, 1);
}

// Has to pass before a walk, which writes map entries up to end with no bounds test of its own.
// End is inclusive, so on 1024 blocks 1023 passes and 1024 does not.
bool Mappable(BadBlockMgr& mgr, u32 start, u32 end, const ErrorSite& site) {
    if (end >= mgr.m_dev_blocks) {
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, site.line, site.file,
                                         "assert failed: endPart<m_dev_blocks");
        return false;
    }
    // Catches a Start of 0x80000000 or more, which turns negative when read as signed.
    if (s32(start) < 0) {
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, site.line, site.file,
                                         "assert failed: logBlock>=0");
        return false;
    }
    return true;
}

u32 CountListed(const u32* list, u32 listed, u32 start, u32 end) {
    return Count(PlainList{list}, listed, start, end);
}

// For a list the scheme keeps itself as plain block numbers; it must be ascending, as this walk
// tests only the entry at its current position.
void MapPartitionOnList(const u32* list, u32 listed, u32 start, u32 end, u32 headerBlocks, u32* map) {
    Walk(PlainList{list}, listed, start, end, headerBlocks, false, map);
}

// Slower than MapPartition, but it also avoids listed blocks below start, which the cursor can
// meet when headerBlocks is not zero.
void MapPartitionSearchingList(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 headerBlocks,
                               u32* map) {
    Walk(EngineList{mgr.m_blk_bad_tbl[socket]}, mgr.ListedBadBlocks(socket), start, end, headerBlocks, true,
         map);
}

// Logical and physical starting points are independent here. From logical 50 and cursor 60 with
// block 61 bad, 50 goes to 60 and 51 to 62. Entries below cursorStart are passed over, as the
// cursor never visits them.
void MapPartitionFrom(const BadBlockMgr& mgr, int socket, u32 firstLogical, u32 end, u32 cursorStart,
                      u32* map) {
    WalkRange(EngineList{mgr.m_blk_bad_tbl[socket]}, mgr.ListedBadBlocks(socket), cursorStart, firstLogical, end,
              cursorStart, false, map);
}

} // namespace PartitionWalk
