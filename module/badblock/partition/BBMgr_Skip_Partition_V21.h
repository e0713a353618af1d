// "Skip with Partition V21 style": "Skip with Partition style" with a special range of
// blocks ("SWP: Special Range Start Block" .. "End Block") that a partition holding all of
// it places two at a time, on pairs of consecutive good blocks; a pair with a bad block
// is skipped whole. The range has an even number of blocks.
#pragma once

#include "SmpPartitionMembers.h"
#include "badblock/BBMgr_Skip.h"

class BBMgr_SkipMPF_V21 : public BBMgr_Skip, public SmpPartitionMembers<SmpPartitions::kMaxPartitions> {
public:
    BBMgr_SkipMPF_V21(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                      u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                      u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_SkipMPF_V21() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    // Never a null descriptor behind the answer.
    int HasSpecialBBmark() override { return m_pwSpecialBBmark ? 1 : 0; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    void MapBlocks();

protected:
    u16* m_pwSpecialBBmark = nullptr;
    u32 m_dwSpecialRangeStart = 0;
    u32 m_dwSpecialRangeEnd = 0;
};
