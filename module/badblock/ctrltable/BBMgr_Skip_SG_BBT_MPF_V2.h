// "Skip SG BBT MPF V2": the SG V2 tables, each copy written twice in its block (pages
// 0-1 and again in pages 2-3); pages 4 on carry the image.
#pragma once

#include "SgV2Scheme.h"

class BBMgr_Skip_SG_BBT_MPF_V2 : public SgV2Scheme {
public:
    BBMgr_Skip_SG_BBT_MPF_V2(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset);
    ~BBMgr_Skip_SG_BBT_MPF_V2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
