// "HYUNDAI": the image is a picture of the device; a reserve of 20 blocks per 1024 just
// below the last two blocks, which carry the table (page 0; their other pages the image's).
// 16-bit fields, pairs for every listed block below the tables (a bad reserve block with
// replacement 0), the 3-byte Hamming code of main bytes 0-511 at spare bytes 6-8.
#pragma once

#include "badblock/reserved/ReserveTableScheme.h"

class BBMgrHYUNDAI : public ReserveTableScheme {
public:
    static const ReserveTableLayout kLayout;

    BBMgrHYUNDAI(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrHYUNDAI() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
