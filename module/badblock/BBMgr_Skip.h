// "Skip Bad Blocks": each socket gets its own placement, logical block n going to the
// n-th good block of that socket. The last m_blk_bad_max blocks of the device are the
// reserve that a socket with the most accepted bad blocks needs, so the image may be only
// as long as the rest. Base of the many schemes that skip from a start block of their own.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    BBMgr_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
               FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
               u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The skip from block 0.
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;

    // The skip from startBlk: a logical block at or after startBlk goes to the
    // (logBlk - startBlk)-th good block at or after startBlk; one below startBlk maps to
    // itself. A placement beyond the device is an error on every socket, active or not.
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);
};
