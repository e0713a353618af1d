// "Skip_Inventec": "Skip Bad Blocks" refusing any bad block among blocks 0 to 9: such a
// block fails its socket at once and is never skipped. The descriptor it keeps (not handed
// to the engine) names the low byte of spare bytes 5, 21, 37 and 53, any one of them (the
// whole of word 0 on a wide bus). Devices with 64 spare words only.
#pragma once

#include "badblock/shared/RequiredGoodSkip.h"

class BBMgr_Skip_Inventec : public RequiredGoodSkip {
public:
    BBMgr_Skip_Inventec(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                        u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                        u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_Inventec() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
