// "Skip bad blocks MLC3": the placement of "Skip Bad Blocks"; while programming, every page
// whose image bytes are all 0xFF is left unprogrammed. Verify and read see every page, so
// a page left blank verifies against its all-0xFF image.
#pragma once

#include "badblock/shared/PageRuleSkip.h"

class BBMgr_Skip_MLC3 : public PageRuleSkip {
public:
    BBMgr_Skip_MLC3(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_MLC3() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    u8* m_blank_page; // one whole image page of 0xFF, host memory

protected:
    bool LeavesPageBlank(u32 blk, u32 page, const u8* imagePage) override;
};
