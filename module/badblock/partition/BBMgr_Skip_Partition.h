// "Skip with Partition style": up to 28 partitions given in pages. The image is a picture
// of the whole device; each partition's data go onto the good blocks of that partition
// alone, so a bad block never moves another partition's data. The reserve behind each
// partition's data and every block outside the partitions leave the program selection.
// The scheme names the spare positions the engine reads a block's factory mark from.
#pragma once

#include "SmpPartitionMembers.h"
#include "badblock/BBMgr_Skip.h"

class BBMgr_SkipMPF : public BBMgr_Skip, public SmpPartitionMembers<SmpPartitions::kMaxPartitions> {
public:
    BBMgr_SkipMPF(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_SkipMPF() override;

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
};
