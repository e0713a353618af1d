// "BCM Rererved Style": a reserve of 32 blocks per 1024 at the device's top, the table
// blocks inside the image window below it (32 below the reserve, or 16 for pages above
// 2048 bytes, and the block just below the reserve), their other pages the image's. Table
// as scheme 275's, each sector sealed with the GF(2^13) BCH code over the sector and nine
// 0xFF.
#pragma once

#include "badblock/reserved/ReserveTableScheme.h"

class BBMgrRBA4BCM : public ReserveTableScheme {
public:
    static const ReserveTableLayout kLayout;

    BBMgrRBA4BCM(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrRBA4BCM() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
