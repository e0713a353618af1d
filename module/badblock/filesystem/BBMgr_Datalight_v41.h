// "Datalight FlashFX Pro 4.1": the 3.0 layout with a block-status byte and two copies of
// each 512-byte sector's Hamming code in the spare area of the map pages, or the status
// byte alone where the target's controller computes the code itself. Composite schemes
// build it by its id on a part of their device: the range and the image handed in are
// all it works on.
#pragma once

#include "BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrDatalight_v41() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

protected:
    u16 m_wECC1Pos = 0; // spare byte of the first copy of the codes
    u16 m_wECC2Pos = 0; // spare byte of the second copy
    u16 m_wBlkStatusPos = 0;
    u8 m_bHWECC = 0;     // 1: the controller computes the codes, only the status byte is written
    u8 m_bHeaderECC = 1; // 0: the map pages are the 3.0 scheme's

private:
    // The status byte and the codes in the spare area of one map page.
    void AddSpareBytes(u8* page);
};
