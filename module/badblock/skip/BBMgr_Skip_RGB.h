// "Skip with Required Good Blocks": "Skip Bad Blocks" refusing any bad block inside the area
// of "Required good block area: Start block" and "Required good block area: Number of
// blocks" (both required): such a block fails its socket at once and is never skipped. The
// descriptor it keeps (not handed to the engine) names the low byte of spare byte 5 (the
// whole of word 0 on a wide bus). Devices with 64 spare words only.
#pragma once

#include "badblock/shared/RequiredGoodSkip.h"

class BBMgr_Skip_RGB : public RequiredGoodSkip {
public:
    BBMgr_Skip_RGB(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_RGB() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
