// "Thales Navigation Skip": the placement of "Skip Bad Blocks" (logical block n on the
// n-th good block of each socket, from block 0, as many blocks as the worst accepted
// socket can hold), in a class of its own that reports a placement beyond the device
// under its own name.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Thales_Nav_Skip : public BadBlockMgr {
public:
    BBMgr_Thales_Nav_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                          u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                          u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Thales_Nav_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
};
