// "PAN No Map style": the boot-area replacement rule with the reserve as the limit over all
// of a socket's listed bad blocks.
#pragma once

#include "badblock/reserved/PanNoMapScheme.h"

class BBMgrPAN_No_Map : public PanNoMapScheme {
public:
    BBMgrPAN_No_Map(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrPAN_No_Map() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    bool OverLimit(int s) override;
};
