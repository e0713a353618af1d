// "Skip with Partition style" with a boot area (scheme 120): up to 16 partitions given in
// pages, each partition's data on that partition's good blocks. The first partition is the
// boot area: every block of it but the last is programmed with a copy of image block 0,
// read once into the host's work space, so the boot ROM finds a good copy whichever block
// is bad. The reserve behind the data of partitions 2 and up leaves the program selection;
// blocks outside every partition stay selected and are placed nowhere.
#pragma once

#include "PartitionTable.h"
#include "SmpPartitions.h"
#include "badblock/BBMgr_Skip.h"

class BBMgr_SkipMPF_OMAP : public BBMgr_Skip {
public:
    static constexpr u32 kPartitions = 16;

    BBMgr_SkipMPF_OMAP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_SkipMPF_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    void MapBlocks();

protected:
    PartitionTable Table() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize,
                m_dwNumPartitions};
    }
    PartitionTable Capacity() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize, kPartitions};
    }

    u8* m_pBootBlockBuf = nullptr; // the host's work space: image block 0
    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u32 m_dwNumPartitions = 0;
    u32 m_dwPartitionReserve[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    const char* m_pszPartitionNumberName = nullptr;
    const char* m_pszPartitionLengthName[kPartitions] = {};
    const char* m_pszPartitionStartName[kPartitions] = {};
    const char* m_pszPartitionEndName[kPartitions] = {};

private:
    void ReadBootBlock();
};
