// "BBM ICERA 4bit ECC": the modem header-copy layout with the 4-bit BCH spare code and the last boot-code
// block in the header record.
#pragma once

#include "IceraHeaderScheme.h"

class BBMgr_ICERA_4bitECC : public IceraHeaderScheme {
public:
    BBMgr_ICERA_4bitECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                        u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                        u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
