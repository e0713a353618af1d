// "FlashFX Pro 4.1 with OMAP": the 3.0 layout, a zero status byte at spare byte 3 of the
// map pages, and the devices' on-chip ECC switched on from "OMAP ECC Block Cnt" up.
#pragma once

#include "BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                            u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                            u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                            u32 bbMarkOffset);
    ~BBMgrDatalight_v41_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
    u8 QueryExpOnChipECCState(int blk) override;

protected:
    u16 m_wECCPos = 0;         // only reported: the target's controller places its ECC itself
    u32 m_dwOMAPECCBlkCnt = 0; // logical blocks from 0 that keep the on-chip ECC off
};
