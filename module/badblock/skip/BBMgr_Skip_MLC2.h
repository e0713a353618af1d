// "Skip bad blocks MLC2": the placement of "Skip Bad Blocks", with pages 4-9, 126 and 127 of logical
// block 0 left unprogrammed on every socket.
#pragma once

#include "badblock/shared/PageRuleSkip.h"

class BBMgr_Skip_MLC2 : public PageRuleSkip {
public:
    BBMgr_Skip_MLC2(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_MLC2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
