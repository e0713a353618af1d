// "Mixed style Multiple Partition": up to sixteen partitions in blocks, each with its own
// way of meeting bad blocks:
//   0 "None"         image block -> device block; a socket whose block is bad skips it
//   1 "skip bb"      skip from the partition's Start
//   2 "BB map skip"  the data in the top Length blocks, placed downward from End skipping
//                    bad blocks; the partition carries the on-flash bad-block table
//   3 "BB map none"  as 0, and the partition carries the table
// The table (TablePages, RS(520,512) sectors) goes into page 0 of every block of a style 2
// or 3 partition, built per socket from its bad blocks; at power-up the engine reads it back
// instead of scanning the marks. A partition flagged "no padding" leaves its reserve blocks
// out of the image, so the data of later partitions lie that much lower in the image.
// Nothing is mapped in advance: every translation counts the listed bad blocks.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kNoPartition = 16; // FindPartition's answer for a block in none
    static constexpr u32 kNone = 0xFFFFFFFF;

    enum PARTITION_STYLE_E : u32 {
        STYLE_NONE = 0,
        STYLE_SKIP = 1,
        STYLE_MAP_SKIP = 2,
        STYLE_MAP_NONE = 3,
    };

    BBMgr_MixedStyleMPF(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                        u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                        u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MixedStyleMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    // For the tests only: forgets the blank-check answer, as a new module load would.
    static void ResetForTest();

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override;
    BBMARK_STYLE_E BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return int(m_BBTablepages); }
    int BB_GetBadBlockInfo(u8* map) override;
    virtual void Skip_Rev(u32 logBlk, u32 phys[4], u32 endBlk); // 44

    u32 FindPartition(u32 blk) const;
    bool IsPartitionUsed(u32 n) const;

    // ---- Data, in declared order ----
    u32 m_dwPartitionDataStart[kPartitions];
    u32 m_dwPartitionStart[kPartitions];
    u32 m_dwPartitionEnd[kPartitions];
    u32 m_dwPartitionLength[kPartitions];
    u32 m_dwPartitionStyle[kPartitions];
    u32 m_dwPartitionMaxBB[kPartitions];
    SocketPages m_pTablePageBuf; // one page a socket, host memory
    u32 m_BBTablepages;
    u32 m_BBTablepagesPerBlock;
    int m_iTablePageRead[MAX_SOCKET_NUM];
    u8* m_BadBlockInfo_p; // m_dev_blocks bytes, bit s = bad on socket index s by the table
    u32 m_dwBBMarkLocation;
    u16 m_bbmarkmask;
    u32 m_dwBBMapBlock;
    u8* m_pSwapPageBuf; // one page, host memory
    bool m_bNoPadding[kPartitions];

private:
    void ReadPartition(u32 p);
    void CheckPartitions();
    // The block the map-block swap answers for blk (blk itself when none applies).
    u32 Swapped(u32 blk) const;
    // The bad blocks a partition may hold on a socket: its limit, and for the skipping
    // styles never more than its reserve, so its data cannot run into a neighbour.
    u32 AllowedBadBlocks(u32 p) const;
    // The first used partition of style 2 or 3, kNoPartition when none.
    u32 MapPartition() const;
};
