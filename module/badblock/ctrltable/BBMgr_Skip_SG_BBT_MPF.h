// "Skip_SG_BBT_MPF": the SG table copies of "Skip_SG_BBT" with the image in sixteen
// partitions; only the partitions' data blocks and the two table blocks stay selected.
#pragma once

#include "SgPartitionScheme.h"

class BBMgr_SG_BBT_MPF : public SgPartitionScheme {
public:
    BBMgr_SG_BBT_MPF(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_SG_BBT_MPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
};
