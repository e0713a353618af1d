// "Skip with Check image ECC": logical block 0 always on physical block 0, bad or not,
// the others skipping bad blocks; only the blocks the image lands on are erased. It checks
// no ECC.
#pragma once

#include "badblock/shared/BlockZeroSkip.h"

class BBMgr_Skip_with_Check_image_ECC : public BlockZeroSkip {
public:
    BBMgr_Skip_with_Check_image_ECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                    u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                    u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                    u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_with_Check_image_ECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
