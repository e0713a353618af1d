// "Techsonic Mode4 style": each socket's list of bad blocks ("NAND128MMODE4") in every page of its
// first good block, the image on the good blocks after it, or from "device blocks offset"
// on without a list.
#pragma once

#include "badblock/shared/ListBlockSkip.h"

class BBMgr_MODE4 : public ListBlockSkip {
public:
    BBMgr_MODE4(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MODE4() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
