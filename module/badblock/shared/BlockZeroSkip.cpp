#include "badblock/shared/BlockZeroSkip.h"

BlockZeroSkip::BlockZeroSkip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset, BLOCK_ZERO_E blockZero, const SkipWalkSite& site)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_blockZero(blockZero), m_site(site) {}

int BlockZeroSkip::BadBlocksReadNotify() {
    return AcceptanceCheck(m_blockZero == BLOCK_ZERO_MUST_BE_GOOD);
}

// A bad block 0 that is programmed must be erased first, and the device-wide erase leaves
// bad blocks alone: the engine erases each logical block's blocks instead.
int BlockZeroSkip::NeedBBMStyleErase() {
    return m_blockZero == BLOCK_ZERO_MAY_BE_BAD ? 1 : 0;
}

void BlockZeroSkip::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    if (logBlk == 0) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            phys[i] = 0;
        return;
    }
    SkipWalk(*this, logBlk, phys, startBlk, m_site);
}
