// "Skip MTK8636": the plain skip placement, with the platform's own bad-block mark in the
// middle of the page: a block is bad on a socket when byte 1024 or 1025 of page 0 or 1
// reads 0x00. The scheme reads those bytes through the engine's page checks and fills the
// engine's byte map itself. Only 8-bit devices with 2048 + 64-byte pages are taken.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Skip_MTK8636 : public BBMgr_Skip {
public:
    BBMgr_Skip_MTK8636(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_MTK8636() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int check, int blk, int& page, u16* values, u16* masks) override;
    u16 BB_MarkAnalyzePageResult(int check, int blk, u16* results) override;
    int BB_MarkGetNumPages(int) override { return 2; }
    int BB_GetBadBlockInfo(u8* map) override;

    // One byte per device block: bit i set = bad on socket index i.
    u8* m_pBadBlkMap = nullptr;

private:
    u32 MarkPos1() const { return m_mainarea_sz_bytes / 2; }
    u32 MarkPos2() const { return MarkPos1() + 1; }
};
