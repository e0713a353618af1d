// "RBALGE22": scheme 275 laid out for devices of more than 3968 blocks: user blocks
// 0-3951, the table blocks from 3952 and 3953, the reserve from 3968. A smaller device is
// refused when the scheme is initialised.
#pragma once

#include "badblock/reserved/BBMgr_RBA_LGE25.h"

class BBMgrRBALGE22 : public BBMgrRBALGE25 {
public:
    BBMgrRBALGE22(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
