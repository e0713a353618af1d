// "None": every logical block is the physical block of the same number on every socket,
// and any bad blocks are accepted.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    BBMgr_None(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
               FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
               u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_None() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    int BadBlocksReadNotify() override;
};
