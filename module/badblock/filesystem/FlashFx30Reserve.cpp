/*
 * Works out where the reserve lies and which two logical blocks carry the map copies, then answers
 * the engine's questions about block numbers, page lengths and page data from those figures.
 * Configure sets the figures that the other methods depend on, so it comes before selection,
 * translation and page requests. Logical blocks below m_dwMapLogBlk are image, the next two are
 * map copies.
 */
#include "FlashFx30Reserve.h"

#include "FlashFx30Map.h"

void FlashFx30Reserve::Configure(BadBlockMgr& mgr, u32 reserve, u32 minReserve, const char* file) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    const u32 d = mgr.m_dev_blocks;
    m_dwRBAStartNo = d - reserve;
    m_dwRBABlkAmount = reserve;
    m_dwUBAStartNo = 0;
    // A reserve larger than the range wraps its start; its end then lies beyond the device.
    const u64 rbaEnd = reserve > d ? u64(d) + reserve : u64(m_dwRBAStartNo) + m_dwRBABlkAmount;
    if (mgr.m_img_blocks > d)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file, "Image blks exceed device blks");
    if (m_dwUBAStartNo >= d)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file, "UBA area exceeds device size.");
    // For R up to D the end is exactly D, so this refuses only a reserve larger than the range: D
    // = 16 and R = 24 give an end of 40.
    if (rbaEnd > d)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file, "RBA area exceeds device size.");
    if (m_dwRBAStartNo <= m_dwUBAStartNo && m_dwUBAStartNo <= rbaEnd)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file, "UBA start block is in RBA area.");
    // The image's block count less the reserve would wrap; a reserve without two blocks
    // for the maps has nowhere to put them; a map page must describe the whole reserve.
    if (mgr.m_img_blocks < reserve)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file, "Image blks less than RBA blks");
    if (reserve < minReserve)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file,
                                   "RBA area too small for the map blocks.");
    if (reserve > FlashFx30Map::Entries(mgr))
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file,
                                   "Map table is too small for the RBA area.");
    if (m_dwUBAStartNo < m_dwRBAStartNo)
        m_dwMapLogBlk = mgr.m_img_blocks - m_dwRBABlkAmount - m_dwUBAStartNo;
    else
        m_dwMapLogBlk = mgr.m_img_blocks - m_dwUBAStartNo;
}

void FlashFx30Reserve::SetUp(BadBlockMgr& mgr, FlashFx30Pages& pages, u32 reserve, u32 minReserve,
                             const char* file) {
    pages.Allocate(mgr, {__LINE__, file});
    Configure(mgr, reserve, minReserve, file);
    SelectMapBlocks(mgr);
}

void FlashFx30Reserve::SelectMapBlocks(BadBlockMgr& mgr) const {
    FlashProgAPI* api = mgr.m_prog_api_p;
    api->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwMapLogBlk, true);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwMapLogBlk + 1, true);
    api->SectorSelectCommit();
}

void FlashFx30Reserve::Translate(const BadBlockMgr& mgr, const u32 mapPhy[4], u32 logBlk, u32 phys[4]) const {
    if (logBlk == m_dwMapLogBlk || logBlk == m_dwMapLogBlk + 1) {
        // mapPhy holds the pair's lower block, and copy 1 goes one above it. kUnmapped is passed
        // on without the addition, since 0xFFFFFFFF + 1 would wrap to block 0.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            phys[s] = mapPhy[s] == FlashFx30Map::kUnmapped ? FlashFx30Map::kUnmapped
                                                           : mapPhy[s] + (logBlk - m_dwMapLogBlk);
        return;
    }
    u32 blk = logBlk + m_dwUBAStartNo;
    if (m_dwUBAStartNo <= m_dwRBAStartNo && blk >= m_dwRBAStartNo)
        blk += m_dwRBABlkAmount;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = blk;
        const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
        // The first list entry for the block decides. Its remap_blk may be kUnmapped, which leaves
        // the block out on that socket.
        for (u32 e = 0, n = mgr.ListedBadBlocks(s); e < n; ++e)
            if (list[e].blk_num == blk) {
                phys[s] = list[e].remap_blk;
                break;
            }
    }
}

u32 FlashFx30Reserve::ProgWords(const BadBlockMgr& mgr, u32 blk) const {
    // Map blocks take the whole page whatever m_prog_spare_area says, so the spare bytes of their
    // buffers are programmed too.
    if (blk < m_dwMapLogBlk && !mgr.m_prog_spare_area)
        return mgr.m_page_size;
    return mgr.m_page_size + mgr.m_spare_sz_words;
}

u32 FlashFx30Reserve::ReadWords(const BadBlockMgr& mgr) {
    return mgr.m_page_size + (mgr.m_prog_spare_area ? mgr.m_spare_sz_words : 0);
}

void FlashFx30Reserve::PageData(BadBlockMgr& mgr, const FlashFx30Pages& pages, u32 blk, u32 page,
                                BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window,
                                const ErrorSite& site) const {
    if (blk < m_dwMapLogBlk)
        return mgr.BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // The distance from M is the copy number. A block past M + 1 gives 2 or more, which Hand
    // refuses on page 0.
    pages.Hand(mgr.m_prog_api_p, blk - m_dwMapLogBlk, page, mode, data, site);
}
