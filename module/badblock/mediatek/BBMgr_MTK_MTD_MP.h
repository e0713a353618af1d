// "MTK_MTD_MP": an image of up to 32 partitions packed back to back, each placed from a
// physical start block of the job settings by the framework's skip from block 0. Pages
// are the image's; the scheme translates blocks and keeps the host's selection to the
// partitions' data.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    static constexpr u32 kPartitions = 32;
    static constexpr u32 kUnused = 0xFFFFFFFF;

    BBMgr_MTK_MTD_MP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MTK_MTD_MP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    u32 m_dwPhyStartBlk[kPartitions] = {};
    u32 m_dwDataStartBlk[kPartitions] = {};
    u32 m_dwDataBlks[kPartitions] = {};

private:
    // The first used partition whose image blocks hold logBlk, or kPartitions.
    u32 PartitionOf(u32 logBlk) const;
};
