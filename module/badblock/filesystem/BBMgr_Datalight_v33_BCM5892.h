// "FlashFX Pro 3.3 with BCM5892": scheme 206's layout, with the spare bytes the BCM5892's
// controller expects in the header pages: tag bytes, the sector codes from "ECC store
// from" on and the tag code computed after them. Main areas the controller has no layout
// for are refused before anything is placed.
#pragma once

#include "BBMgr_Datalight_v33.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset);
    ~BBMgrDatalight_v33_BCM5892() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

protected:
    u16 m_ECCStoreFrom_Byte = 0;
};
