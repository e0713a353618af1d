#include "PartitionWalk.h"

#include "badblock/shared/BlockMap.h"

#include <cstdio>

namespace PartitionWalk {

u32 CountBadBlocks(const BadBlockMgr& mgr, int socket, u32 start, u32 end) {
    u32 count = 0;
    const u32 listed = mgr.ListedBadBlocks(socket);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = mgr.m_blk_bad_tbl[socket][e].blk_num;
        if (b >= start && b <= end)
            ++count;
    }
    return count;
}

void MapPartition(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 headerBlocks, u32* map) {
    const u32 listed = mgr.ListedBadBlocks(socket);
    const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[socket];
    // The list is ascending: one pass moves the cursor over each run of bad blocks.
    u32 k = 0;
    while (k < listed && list[k].blk_num < start)
        ++k;
    u32 cursor = start - headerBlocks;
    for (u64 logical = start; logical <= end; ++logical) {
        while (k < listed && list[k].blk_num == cursor) {
            ++k;
            ++cursor;
        }
        map[logical] = cursor++;
    }
}

void MapSocket(BadBlockMgr& mgr, int socket, const PartitionTable& table, const PartitionWalkRules& rules,
               u32* map, u32* badCounts) {
    BlockMap::Clear(map, mgr.m_dev_blocks);
    for (u32 p = 0; p < table.count; ++p)
        badCounts[p] = 0;
    for (u32 p = 0; p < table.count; ++p) {
        if (!table.Used(p))
            continue;
        badCounts[p] = CountBadBlocks(mgr, socket, table.start[p], table.end[p]);
        const u32 spare = table.size[p] - table.length[p];
        const bool shortOfBlocks =
            rules.signedCountTest ? s32(badCounts[p] - spare) > 0 : badCounts[p] > spare;
        if (shortOfBlocks)
            ReportShort(mgr, socket, p, rules.notEnoughFormat);
        if (!Mappable(mgr, table.start[p], table.end[p], rules.assertSite))
            return;
        MapPartition(mgr, socket, table.start[p], table.end[p], rules.headerBlocks, map);
    }
}

void MapSockets(BadBlockMgr& mgr, const PartitionTable& table, const PartitionWalkRules& rules,
                u32* const maps[MAX_SOCKET_NUM], u32* const badCounts[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (maps[s] && badCounts[s])
            MapSocket(mgr, s, table, rules, maps[s], badCounts[s]);
}

void ReportShort(BadBlockMgr& mgr, int socket, u32 p, const char* format) {
    char line[100];
    std::snprintf(line, sizeof line, format, int(p), int(BadBlockMgr::SocketNumChange(u32(socket) + 1)));
    mgr.m_prog_api_p->EventLogPost(line);
    mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << socket), 0, 1);
}

bool Mappable(BadBlockMgr& mgr, u32 start, u32 end, const ErrorSite& site) {
    if (end >= mgr.m_dev_blocks) {
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, site.line, site.file,
                                         "assert failed: endPart<m_dev_blocks");
        return false;
    }
    if (s32(start) < 0) {
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, site.line, site.file,
                                         "assert failed: logBlock>=0");
        return false;
    }
    return true;
}

} // namespace PartitionWalk
