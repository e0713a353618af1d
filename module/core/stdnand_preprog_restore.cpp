// Power-up gives the host's program map back the blocks the scheme had pre-programmed
// in the last job, so the next first program writes them again.
#include "stdnand.h"

#include "badblock/BadBlockMgr.h"

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (!m_bb_mgr_p || !m_pPreProgFlags)
        return;
    const int n = m_bb_mgr_p->GetNumBlocksPreProg();
    for (int i = 0; i < n; ++i) {
        u32 phys[MAX_SOCKET_NUM] = {0, 0, 0, 0};
        const u32 blk = u32(m_bb_mgr_p->GetPreProgBlock(u32(i), phys));
        if (blk < m_AreaBlocks && m_pPreProgFlags[i] == 1) {
            m_pFlashProgApi->SectorSelectSet(SELECT_MAP_PROGRAM, blk, true);
            m_pPreProgFlags[i] = 0;
        }
    }
}
