// "MP BBT with 12BitECC": the device is cut into partitions by host parameters. Partition 3
// is filled by skipping bad blocks from block 0, with logical blocks 7 to 14 kept in pairs of
// physically adjacent good blocks; partition 4 keeps its blocks in place and replaces its bad
// ones from a pool at the top of the device (the top 5 %). Page 0 of blocks 1 and 2 carries
// each socket's table of those replacements, every 512-byte sector with BCH12 parity, and
// the table marks 0xBB 0xBB the scheme's page checks look for. Bad blocks are found by page
// checks: byte 512 of page 0 or 1 reading 0x00. Only 8-bit devices with 2048 + 128-byte
// pages and at most 4096 blocks are taken.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_MP_BBT_with_12BitECC : public BBMgr_Skip {
public:
    BBMgr_MP_BBT_with_12BitECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset);
    ~BBMgr_MP_BBT_with_12BitECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int check, int blk, int& page, u16* values, u16* masks) override;
    u16 BB_MarkAnalyzePageResult(int check, int blk, u16* results) override;
    int BB_MarkGetNumPages(int) override { return 2; }
    int BB_GetBadBlockInfo(u8* map) override;

    // Pool tables; the sockets the host failed for too many bad blocks are left out of the
    // maps and pages. 1 when the host answered 0 to such a failure.
    int MakeBRTable();
    // The skip and replacement maps; the mask of the sockets whose blocks do not fit.
    u8 MapBlock();
    void GenBBTPage();

    struct Partition {
        u32 dwStart;
        u32 dwEnd;
        u32 dwLength;
        u32 dwAttribute;
    };

    u8* m_pBBInfo = nullptr; // kernel heap: bit s of byte b set = block b bad on socket s
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    u8* m_bBBTPageBuff[MAX_SOCKET_NUM] = {};
    u32* m_BB_RP_Table[MAX_SOCKET_NUM] = {};
    Partition* m_part_p = nullptr; // kernel heap
    u32 m_dwPartitionCount = 0;
    u32 m_dwRPBlocks = 0;
    u32 m_dwBBInfoBytes = 0;
    u8 m_bBBTMarkOK = 1;

private:
    bool ReadPartitions();
    bool TablePageCheck(int check, int blk) const { return check == 0 && (blk == 1 || blk == 2); }
    u8 MapSkipArea(int s);
    void MapReplacementArea(int s);

    u8 m_poolless = 0; // sockets failed for too many bad blocks: no pool, map or page
};
