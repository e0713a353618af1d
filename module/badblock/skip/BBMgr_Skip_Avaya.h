// "Skip Avaya": the placement of "Skip Bad Blocks" over the whole device, with up to
// sixteen partitions from the "QMP Partition n ..." parameters. Only each partition's data
// stay selected; the partitions must follow one another. Page 0 of logical block 0 carries
// for each socket a head of nine named partitions as that socket holds them (physical byte
// address and sizes), protected by BCH-8 per 512-byte quarter.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/partition/PartitionTable.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Skip_Avaya : public BBMgr_Skip {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kHeadEntries = 9;
    static constexpr u32 kHeadBytes = 428;
    static constexpr u32 kHeadAlloc = 1812;

    BBMgr_Skip_Avaya(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_Avaya() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Builds the four head copies from the sockets' placements.
    void GenerateHead();
    // The head of socket index i: kHeadBytes bytes.
    const u8* Head(int socket) const {
        return m_pPartHead ? m_pPartHead + kHeadBytes * u32(socket) : nullptr;
    }

    u32 m_dwPartitionStart[kPartitions];
    u32 m_dwPartitionEnd[kPartitions];
    u32 m_dwPartitionLength[kPartitions];
    u32 m_dwPartitionSize[kPartitions]; // End - Start + 1 of a used partition
    SocketPages m_headPages;
    u32 m_blocksize;
    u32 m_dwPartitionGap[kPartitions];
    u8* m_pPartHead;

private:
    PartitionTable Table() {
        return PartitionTable{m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize,
                              kPartitions};
    }
    void CheckTable();
    void BuildHeadPage(int socket);
};
