// "PAN No Map Config style": the boot-area replacement rule with the limit "# of Allowable
// Bad Blocks in Boot Area" (the reserve when absent) over the listed blocks inside the boot
// area only.
#pragma once

#include "badblock/reserved/PanNoMapScheme.h"

class BBMgrPAN_No_Map_Config : public PanNoMapScheme {
public:
    BBMgrPAN_No_Map_Config(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset);
    ~BBMgrPAN_No_Map_Config() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;

    u32 m_dwAllowedBadBlocks;

protected:
    bool OverLimit(int s) override;
};
