/*
 * Copies the bad-block tables and counts out of the live engine into plain vectors and numbers, so
 * the result can be read without touching the engine again.
 */
#include "SchemeLists.h"

#include "badblock/BadBlockMgr.h"
#include "stdnand.h"

namespace nandhost {

SchemeLists ReadSchemeLists(QVAlgorithm* algorithm) {
    SchemeLists lists;
    StdNand* engine = dynamic_cast<StdNand*>(algorithm);
    if (!engine || !engine->m_bb_mgr_p || !engine->m_bInitialized)
        return lists;
    BadBlockMgr& scheme = *engine->m_bb_mgr_p;
    lists.known = true;
    for (u32 i = 0; i < MAX_SOCKET_NUM; ++i) {
        // A table pointer left null gives an empty list, while the count is still copied.
        u32* table = nullptr;
        const u32 n = scheme.GetBadBlockTable(i, &table);
        if (table)
            lists.listed[i].assign(table, table + n);
        lists.reported[i] = scheme.m_blk_bad_found[i];
    }
    return lists;
}

} // namespace nandhost
