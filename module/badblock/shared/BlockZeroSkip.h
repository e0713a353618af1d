// "Skip Bad Blocks" with logical block 0 always on physical block 0 of every socket, the
// others skipping bad blocks from block 0 on (a bad block 0 is skipped by them too). The
// schemes built on it differ in whether a bad block 0 fails a socket and in how the device
// is erased.
#pragma once

#include "SkipWalk.h"
#include "badblock/BBMgr_Skip.h"

class BlockZeroSkip : public BBMgr_Skip {
public:
    enum BLOCK_ZERO_E : u32 {
        BLOCK_ZERO_MUST_BE_GOOD = 0, // a bad block 0 fails the socket
        BLOCK_ZERO_MAY_BE_BAD = 1,   // it is programmed anyway, and only the image's blocks erased
    };

    BlockZeroSkip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset, BLOCK_ZERO_E blockZero,
                  const SkipWalkSite& site);

    int BadBlocksReadNotify() override;
    int NeedBBMStyleErase() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) override;

private:
    BLOCK_ZERO_E m_blockZero;
    SkipWalkSite m_site;
};
