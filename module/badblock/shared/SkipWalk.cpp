#include "badblock/shared/SkipWalk.h"

#include "LM_Phapi.h"

u32 SkipWalkSocket(const BadBlockMgr& mgr, int socket, u32 logBlk, u32 startBlk) {
    // No list (before Initialize, or no such socket index) counts no bad block.
    const u32 listed = mgr.ListedBadBlocks(socket);
    const BadBlockMgr::BadBlkTable* list = listed ? mgr.m_blk_bad_tbl[socket] : nullptr;
    // Every pass moves the block on by the bad blocks between the last end and the new
    // one, until a pass finds none; the list's order does not matter.
    u32 phys = logBlk;
    u32 lo = startBlk;
    u32 passed;
    do {
        passed = 0;
        for (u32 e = 0; e < listed; ++e)
            if (list[e].blk_num >= lo && list[e].blk_num <= phys)
                ++passed;
        lo = phys + 1;
        phys += passed;
    } while (passed > 0);
    return phys;
}

void SkipWalk(const BadBlockMgr& mgr, u32 logBlk, u32 phys[4], u32 startBlk, const SkipWalkSite& site) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        phys[i] = logBlk;
    const u16 checked = site.check == SKIP_CHECK_ALL_SOCKETS ? u16(0x0F) : ::ActiveDUTMaskGet();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        phys[i] = SkipWalkSocket(mgr, i, logBlk, startBlk);
        if (phys[i] >= mgr.m_dev_blocks && (checked & (1u << i))) {
            if (mgr.m_prog_api_p)
                mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, site.line, site.file, nullptr);
            else
                LM_Phapi::ExceptionThrow(ALG_ERR_ADDR_RANGE_E, site.line, site.file, nullptr);
            return;
        }
    }
}

u32 SkipWalkProgBlocks(const BadBlockMgr& mgr) {
    // Unsigned on purpose: the image length is m_img_blocks whenever it fits before the
    // reserve.
    const u32 beforeReserve = mgr.m_dev_blocks - mgr.m_blk_bad_max;
    return mgr.m_img_blocks <= beforeReserve ? mgr.m_img_blocks : beforeReserve;
}
