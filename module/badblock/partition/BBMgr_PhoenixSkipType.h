// "Mixed style Multiple Partition" (the two-partition kind): a boot area of the first 8
// blocks carrying 4 image blocks, and a file-system partition from block 8 to the device
// end carrying the next "Phoenix FileSystem Partition Length" image blocks. Each
// partition's image blocks go onto that partition's good blocks, through per-socket maps
// rebuilt after every scan; a socket with more bad blocks in a partition than it allows is
// failed.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_PhoenixSkipType : public BBMgr_Skip {
public:
    BBMgr_PhoenixSkipType(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                          u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                          u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_PhoenixSkipType() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

    static constexpr u32 kPartitions = 2;
    // Image blocks of the boot area; the file-system partition's logical numbers start
    // this many blocks below its first block.
    static constexpr u32 kBootImageBlocks = 4;

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionMaxBB[kPartitions] = {};
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};

private:
    void MapBlocks();
    void MapSocket(int s);
};
