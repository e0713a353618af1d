// "Voicemate2" with language regions: the fixed layout of scheme 51 with a single block,
// seven pairs and two quads from block 65, logical 88-128 on block 128, and
// "Voicemate2 - language cnt" (4 or 5) regions of 398 blocks filling the top of the device.
#pragma once

#include "badblock/shared/VoicemateScheme.h"

class BBMgr_Voicemate2_1 : public VoicemateScheme {
public:
    BBMgr_Voicemate2_1(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Voicemate2_1() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    u32 m_lang_cnt;

protected:
    u32 RegionCountGet() override;
};
