#include "BBMgr_Reserve_BBT.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_Reserve_BBT";
constexpr u32 kRefusedBlock = 4015;
} // namespace

BB_SCHEME_FILE(BBMgr_Reserve_BBT_Register, "BBM_Reserve_BBT", 286, kFile, BBMgr_Reserve_BBT::Construct)

BBMgr_Reserve_BBT::BBMgr_Reserve_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                     u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                     u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                     u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwReservedBlks(16), m_dwNextRsvBlk(devBlocks), m_bUpdateECC(false),
      m_bForceFillFF(false), m_pRelocTable{}, m_tableSockets(0) {}

BBMgr_Reserve_BBT::~BBMgr_Reserve_BBT() {
    MonahansPool::Release(m_prog_api_p, m_pRelocTable, m_pPageBuf);
    // The target's own texts are those of "Monahans with AtmelECC".
    ose::dbgprintf("BBMgr_Monahans_AtmelECC: dtor\n");
}

BadBlockMgr* BBMgr_Reserve_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Reserve_BBT>(p);
}

void BBMgr_Reserve_BBT::Initialize() {
    ose::dbgprintf("BBMgr_Monahans_AtmelECC::Initialize () m_dev_word_size = #%dByte\n",
                   int(m_dev_word_size));
    BadBlockMgr::Initialize();
    MonahansPool::InitializeMon(*this, MonahansPool::GEOMETRY_FILL_PAGES, m_dwReservedBlks, m_dwNextRsvBlk,
                                m_bUpdateECC, m_bForceFillFF, m_pRelocTable, m_pPageBuf,
                                ErrorSite{__LINE__, kFile});
}

int BBMgr_Reserve_BBT::BadBlocksReadNotify() {
    m_tableSockets = 0;
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!IsListedBad(s, kRefusedBlock))
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "Block %d is bad on Skt%d \n", int(kRefusedBlock), HostSocket(s));
        if (MonahansPool::FailSocket(*this, s, line))
            result = 1;
    }
    if (MonahansPool::Build(*this, Pool(), m_pRelocTable, m_pPageBuf, m_tableSockets) != 0)
        result = 1;
    return result;
}

void BBMgr_Reserve_BBT::BlockNumTranslate(u32 logBlk, u32 phys[4], u32) {
    MonahansPool::Translate(*this, m_pRelocTable, m_tableSockets, logBlk, phys, ErrorSite{__LINE__, kFile});
}

void BBMgr_Reserve_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    if (!MonahansPool::PageDataGet(*this, Pool(), m_pPageBuf, m_tableSockets, m_bForceFillFF, blk, page, mode,
                                   data, window, ErrorSite{__LINE__, kFile}) ||
        !m_bUpdateECC)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (data[s])
            MonahansPool::PutSixByteCodes(*this, data[s]);
}
