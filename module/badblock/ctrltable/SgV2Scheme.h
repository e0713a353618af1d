// The SG V2 table schemes: the SG table copies with BCH-18 on every page, a table length
// from the device's block count and 64 zeroed header bytes, the image in sixteen
// partitions with the gap rule, and at power-up the tables read back from pages 0 and 1
// of the last two blocks: a socket with a header and its table takes its bad blocks from
// the table instead of the marks. What the two schemes differ in is how many pages of a
// table block carry the copy.
#pragma once

#include "SgPartitionScheme.h"

class SgV2Scheme : public SgPartitionScheme {
public:
    SgV2Scheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
               FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
               u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset, u32 copyPages, const char* file);
    ~SgV2Scheme() override;

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return 4; }
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_GetBadBlockInfo(u8* map) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;

    u8 m_bBBT0HeaderFound[MAX_SOCKET_NUM] = {};
    u8 m_bBBT1HeaderFound[MAX_SOCKET_NUM] = {};
    u8* m_pBadBlockMap = nullptr; // bit s: bad on socket s by the table read back
    int m_iTablePageFound = -1;
    u32 m_dwTableBlock[MAX_SOCKET_NUM] = {};
    char m_szMixMsg[100] = {};

private:
    void ParseTable(int s, const u16* slots);
};
