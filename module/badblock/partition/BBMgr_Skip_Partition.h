// "Skip with Partition style": up to 28 partitions given in pages. The image is a picture
// of the whole device; each partition's data go onto the good blocks of that partition
// alone, so a bad block never moves another partition's data. The reserve behind each
// partition's data and every block outside the partitions leave the program selection.
// The scheme names the spare positions the engine reads a block's factory mark from.
#pragma once

#include "PartitionTable.h"
#include "SmpPartitions.h"
#include "badblock/BBMgr_Skip.h"

class BBMgr_SkipMPF : public BBMgr_Skip {
public:
    static constexpr u32 kPartitions = SmpPartitions::kMaxPartitions;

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
    bool IsPartitionUsed(u32 n) const {
        return n < kPartitions && m_dwPartitionStart[n] != PartitionTable::kUnused;
    }

protected:
    PartitionTable Table() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize,
                m_dwNumPartitions};
    }
    PartitionTable Capacity() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize, kPartitions};
    }

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u32 m_dwNumPartitions = 0;
    u16* m_pwSpecialBBmark = nullptr;
    u32 m_dwPartitionReserve[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    const char* m_pszPartitionNumberName = nullptr;
    const char* m_pszPartitionLengthName[kPartitions] = {};
    const char* m_pszPartitionStartName[kPartitions] = {};
    const char* m_pszPartitionEndName[kPartitions] = {};
};
