// "Voicemate2": the fixed layout with seven pairs and a triple from block 65, logical 82-192
// on block 192, three 398-block regions from D - 1524 and a skipped tail of 330 blocks.
#pragma once

#include "badblock/shared/VoicemateScheme.h"

class BBMgr_Voicemate2 : public VoicemateScheme {
public:
    BBMgr_Voicemate2(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Voicemate2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    u32 RegionCountGet() override;
};
