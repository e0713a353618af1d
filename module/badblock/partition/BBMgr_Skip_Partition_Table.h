// "Skip in Partitions with Table": blocks are used in pairs, each pair of logical blocks on
// the next pair of neighbouring good blocks counted from its partition's first block. The
// device holds a first area (no image data), the table partition, whose first eight blocks
// carry each socket's own tables (where the pairs of blocks 64 to 111 and the data pairs
// lie, the free pairs at the device end, and two counts), and the pool of free pairs at the
// device end. Each changed 512-byte sector of a table page gets a fresh 13-byte BCH code in
// its spare chunk. Logical block L is image block L.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    BBMgr_Skip_Partition_Table(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset);
    ~BBMgr_Skip_Partition_Table() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // The 4-byte table field: value bits 0-15 low byte first, then two zero bytes.
    static void UpdateInfo(u8* field, u32 value);

    // The smallest main area that holds the table fields (the counts end at byte 3292).
    static constexpr u32 kMinMainBytes = 3292;
    static constexpr u32 kTableBlocks = 8;

    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    SocketPages m_TablePages; // the last table page built, per socket
    u32 m_dwDevPartitionSt[2] = {};
    u32 m_dwDevPartitionLen[2] = {};
    u32 m_dwDataPartitionStart = 0;
    u32 m_dwFreeBlockNum = 0;
    u32 m_dwGoodBlkCnt[MAX_SOCKET_NUM] = {};
    u32 m_dwBadBlkCnt[MAX_SOCKET_NUM] = {};
    u32 m_dwFreePairCnt[MAX_SOCKET_NUM] = {};

private:
    void MapBlocks();
    void CountBadPairs();
    // The pair step of the walks: the cursor c moved past the bad pairs from list position k.
    void PairStep(int s, u32& c, u32& k) const;
    bool IsTablePage(u32 blk, u32 page) const;
    bool IsFreePairPage(u32 blk, u32 page) const;
    // The page pair's number across the table pairs.
    u32 PagePairNumber(u32 blk, u32 page) const;
    u32 MapEntry(int s, u64 logBlk) const;
    void BuildTablePage(int s, u32 blk, u32 page, const u8* image, u8* out) const;
    void SectorCheck(u8* page, u32 sector) const;
    bool TableFits() const;
};
