// "Skip BBT": "Skip Bad Blocks" whose logical block 0 is not the image's but, on each
// socket, a table of the physical block every logical block lands on there (16-bit
// big-endian entries, as many as a page's main area holds in each page). The blocks from
// "Special partition end block" on are left out of the program selection.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    BBMgr_Skip_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Kept in 32 bits: a 16-bit copy of a larger value would deselect the wrong blocks.
    u32 m_wSpecialPartEnd;
    u16* m_pwBlockTable[MAX_SOCKET_NUM];
    u8* m_pBBPage[MAX_SOCKET_NUM];
    u32 m_dwTableEntries;

private:
    void* Allocate(u32 bytes);
};
