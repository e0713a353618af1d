#include "BBMgr_Monahans_InternalECC.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Monahans_InternalECC";
}

BB_SCHEME_FILE(BBMgr_Monahans_InternalECC_Register, "Monahans with InternalECC", 230, kFile,
               BBMgr_Monahans_InternalECC::Construct)

BBMgr_Monahans_InternalECC::BBMgr_Monahans_InternalECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                       u32 maxBad, u32 mainWords, u32 spareWords,
                                                       FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                       u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwReservedBlks(16), m_dwNextRsvBlk(devBlocks), m_bUpdateECC(false),
      m_bForceFillFF(false), m_pRelocTable{}, m_tableSockets(0) {}

BBMgr_Monahans_InternalECC::~BBMgr_Monahans_InternalECC() {
    MonahansPool::Release(m_prog_api_p, m_pRelocTable, m_pPageBuf);
    ose::dbgprintf("BBMgr_Monahans_InternalECC: dtor\n");
}

BadBlockMgr* BBMgr_Monahans_InternalECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Monahans_InternalECC>(p);
}

void BBMgr_Monahans_InternalECC::Initialize() {
    ose::dbgprintf("BBMgr_Monahans_InternalECC::Initialize () m_dev_word_size = #%dByte\n",
                   int(m_dev_word_size));
    BadBlockMgr::Initialize();
    MonahansPool::InitializeMon(*this, MonahansPool::GEOMETRY_FILL_PAGES, m_dwReservedBlks, m_dwNextRsvBlk,
                                m_bUpdateECC, m_bForceFillFF, m_pRelocTable, m_pPageBuf,
                                ErrorSite{__LINE__, kFile});
}

int BBMgr_Monahans_InternalECC::BadBlocksReadNotify() {
    return MonahansPool::ReadNotify(*this, Pool(), m_pRelocTable, m_pPageBuf, m_tableSockets);
}

void BBMgr_Monahans_InternalECC::BlockNumTranslate(u32 logBlk, u32 phys[4], u32) {
    MonahansPool::Translate(*this, m_pRelocTable, m_tableSockets, logBlk, phys, ErrorSite{__LINE__, kFile});
}

void BBMgr_Monahans_InternalECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& window) {
    if (!MonahansPool::PageDataGet(*this, Pool(), m_pPageBuf, m_tableSockets, m_bForceFillFF, blk, page, mode,
                                   data, window, ErrorSite{__LINE__, kFile}) ||
        !m_bUpdateECC)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (data[s])
            MonahansPool::EraseOnChipCodeArea(*this, data[s]);
}
