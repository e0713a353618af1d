// "BBM ICERA": the modem header-copy layout with the 16-bit fragment code.
#pragma once

#include "IceraHeaderScheme.h"

class BBMgr_ICERA : public IceraHeaderScheme {
public:
    BBMgr_ICERA(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
