// "Skip with Partition V21 style": "Skip with Partition style" with a special range of
// blocks ("SWP: Special Range Start Block" .. "End Block") that a partition holding all of
// it places two at a time, on pairs of consecutive good blocks; a pair with a bad block
// is skipped whole. The range has an even number of blocks.
#pragma once

#include "PartitionTable.h"
#include "SmpPartitions.h"
#include "badblock/BBMgr_Skip.h"

class BBMgr_SkipMPF_V21 : public BBMgr_Skip {
public:
    static constexpr u32 kPartitions = SmpPartitions::kMaxPartitions;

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
    u32 m_dwSpecialRangeStart = 0;
    u32 m_dwSpecialRangeEnd = 0;
    const char* m_pszPartitionNumberName = nullptr;
    const char* m_pszPartitionLengthName[kPartitions] = {};
    const char* m_pszPartitionStartName[kPartitions] = {};
    const char* m_pszPartitionEndName[kPartitions] = {};
};
