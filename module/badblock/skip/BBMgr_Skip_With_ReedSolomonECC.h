// "Skip With ReedSolomonECC": "Skip Bad Blocks" with one logical block more than that
// scheme places; it writes no ECC and no table, its pages are the image's. A socket that
// cannot hold the image's last logical block among its good blocks is failed before
// anything is placed.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_Skip {
public:
    BBMgr_Skip_With_ReedSolomonECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset);
    ~BBMgr_Skip_With_ReedSolomonECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) override;

    // Swaps the two bytes of each 16-bit pair of buf's first count bytes, in place.
    virtual void SwapBuff(u8* buf, u32 count);

    bool m_bSetBBTable; // set by every BadBlocksReadNotify
};
