// "SKIP OMAP4FX7500": "Skip Bad Blocks" with logical block 0 always on physical block 0;
// a socket whose block 0 is bad is failed.
#pragma once

#include "badblock/shared/BlockZeroSkip.h"

class BBMgr_SKIP_OMAP4FX7500 : public BlockZeroSkip {
public:
    BBMgr_SKIP_OMAP4FX7500(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset);
    ~BBMgr_SKIP_OMAP4FX7500() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
