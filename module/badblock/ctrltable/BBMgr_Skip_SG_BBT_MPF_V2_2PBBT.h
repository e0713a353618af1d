// "Skip SG BBT MPF V2 2PBBT": the SG V2 tables with each copy written once, in pages 0
// and 1 of its block; pages 2 on carry the image. It reads the tables of
// "Skip SG BBT MPF V2" devices and they read its own, from the same two pages.
#pragma once

#include "SgV2Scheme.h"

class BBMgr_Skip_SG_BBT_MPF_V2_2PBBT : public SgV2Scheme {
public:
    BBMgr_Skip_SG_BBT_MPF_V2_2PBBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset);
    ~BBMgr_Skip_SG_BBT_MPF_V2_2PBBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
