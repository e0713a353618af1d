// "Samsung GBBM2_UPCB": the GBBM2 reserved area, replacements, control blocks and pages,
// with both UPCB blocks naming each other and, on large pages, the PCB pages laid over
// the image's own page 0 of the control block. The image under the LPCB page can come
// from the last block of the device image instead ("LPCB location in image file"), and a
// read returns the three control blocks too.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_GBBM2_UPCB : public BadBlockMgr {
public:
    BBMgr_GBBM2_UPCB(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_GBBM2_UPCB() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_usUBABlkAmount + 3; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();
    // Image page (blk, page), shared by all sockets, also outside the host's window: then
    // fetched from the host into the scheme's own page.
    virtual void PageDataGetExtra(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& window);

    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_usUBABlkAmount = 0;
    u32 m_UnlockedAreaStartBlk = 0;
    u32 m_LPCB_Location = 0;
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
    // The image page PageDataGetExtra fetched from the host (host memory).
    u8* m_pExtraPage = nullptr;

private:
    void ReadLocation();
    void PageDataGetLarge(u32 blk, u32 page, u32 d, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window);
    // Image page (blk, page) inside the host's window, or null.
    const u8* InWindow(u32 blk, u32 page, const ImagePageInfo& window) const;
};
