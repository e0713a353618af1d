/*
 * Registers scheme 212, which takes its pages from the 3.0 base class and clears one spare byte in
 * page 0 of the map blocks. Initialize reads the block count that QueryExpOnChipECCState later
 * compares against, and logs an ECC position that the page code here does not use. PageDataGet
 * works on the buffers after the base has filled them.
 */
#include "BBMgr_Datalight_v41_OMAP.h"

#include "EccStoreFrom.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_Datalight_v41_OMAP";
constexpr u32 kStatusAt = 3; // spare byte of the map pages' status
constexpr u32 kDefaultBlkCnt = 4, kDefaultEccPos = 2;
constexpr u8 kAllSockets = 0xF;
constexpr u32 kMsg = 128;

} // namespace

BB_SCHEME_FILE(BBMgr_Datalight_v41_OMAP_Register, "FlashFX Pro 4.1 with OMAP", 212, kFile,
               BBMgrDatalight_v41_OMAP::Construct)

BBMgrDatalight_v41_OMAP::BBMgrDatalight_v41_OMAP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                                 u32 mainWords, u32 spareWords, FlashProgAPI* api,
                                                 u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                                                 u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                                 u32 bbMarkOffset)
    : BBMgrDatalight_v3(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                        dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() {
    ose::dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n");
}

BadBlockMgr* BBMgrDatalight_v41_OMAP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v41_OMAP>(p);
}

void BBMgrDatalight_v41_OMAP::Initialize() {
    ose::dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    m_dwOMAPECCBlkCnt = kDefaultBlkCnt;
    u32 value = m_dwOMAPECCBlkCnt;
    // The setting is taken over only when the call reports success; otherwise the count stays at
    // 4.
    if (m_prog_api_p->SFValueGet("OMAP ECC Block Cnt", &value))
        m_dwOMAPECCBlkCnt = value;
    m_wECCPos = u16(EccStoreFrom(*this, kDefaultEccPos));
    char line[kMsg];
    std::snprintf(line, sizeof line, "OMAP ECC result store from #%d byte of spare area, 0 based.\n",
                  int(m_wECCPos));
    m_prog_api_p->EventLogPost(line);
}

void BBMgrDatalight_v41_OMAP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                          ImagePageInfo& window) {
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, window);
    // A spare area of three bytes or fewer has no byte 3, so the page is left as the base built
    // it.
    if (blk < m_rba.m_dwMapLogBlk || page != 0 || kStatusAt >= m_spare_sz_bytes)
        return;
    // The status byte in the page as the target reads it: on a 16-bit bus it lands in
    // the other byte of its pair.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* p = data[s];
        // The two exchanges cancel out for all other bytes. On a 16-bit bus the zero written at
        // spare byte 3 ends up at spare byte 2 of the buffer.
        BBMgr_SwapEndian(p, 0, nullptr, 0);
        p[m_mainarea_sz_bytes + kStatusAt] = 0x00;
        BBMgr_SwapEndian(p, 0, nullptr, 0);
    }
}

u8 BBMgrDatalight_v41_OMAP::QueryExpOnChipECCState(int blk) {
    // The result is a mask with one bit per socket. With the default count of 4, block 3 gives 0
    // and block 4 gives 0xF. The count is read as signed, so 0xFFFFFFFF counts as -1 and block 0
    // already gives 0xF.
    return blk < s64(s32(m_dwOMAPECCBlkCnt)) ? 0 : kAllSockets;
}
