// "Skip with Partition style" without a boot area (scheme 149): up to 16 partitions given in
// pages, each partition's data on that partition's good blocks. Only the reserve behind the
// data of partitions 2 and up leaves the program selection; the first partition's reserve
// and the blocks outside every partition stay selected and are placed nowhere.
#pragma once

#include "SmpPartitionMembers.h"
#include "badblock/BBMgr_Skip.h"

class BBMgr_SkipMPF_No_OMAP : public BBMgr_Skip, public SmpPartitionMembers<16> {
public:
    BBMgr_SkipMPF_No_OMAP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                          u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                          u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_SkipMPF_No_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;

    void MapBlocks();
};
