// "Samsung GBBM2": devices for a flash translation layer that keeps its own reserved block
// area (RBA) at the device's top. The image fills the user area block for block; each bad
// user block is replaced by a good RBA block (the locked part's from the top down, the
// unlocked part's from the bottom up), and three control blocks record it: two unlocked
// partition control blocks (UPCB) at the RBA's bottom and one locked one (LPCB) at the
// device's top, with PCB pages, block-map pages (BMP) and their spare bytes.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_GBBM2 : public BadBlockMgr {
public:
    BBMgr_GBBM2(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_GBBM2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_usUBABlkAmount + 3; }
    u32 NumBlocksReadGet() override { return m_usUBABlkAmount; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Replacements and every generated page of every socket; 1 when the host answered 0 to
    // a socket's failure.
    virtual int PCBBufferGenerate();
    // Control blocks and replacements of every socket; the same result.
    virtual int CalculateReplacementBlks();

    u8 m_DataWidth;
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_usUBABlkAmount = 0;
    u32 m_UnlockedAreaStartBlk = 0;
    u32 m_first_LPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_first_UPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_second_UPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_dwPageBufBytes = 0;
    SocketPages m_pUPCBPage;
    SocketPages m_pLPCBPage;
    SocketPages m_pUBMPPage;
    SocketPages m_pLBMPPage;
    u8* m_pBlankPage = nullptr;
    SocketPages m_pLargePage;
    const char* m_UnlockedAreaParamName;
};
