// "ST Skip Bad Blocks": the image placed by skipping bad blocks from block 0, and near
// the top of every socket the boot loader's bad-block table: a main table on the highest
// good block and a mirror on the next good block below it, each with the socket's
// two-bit table (BCH-18 laid out) in page 0 and a fixed signature page ("Bbt0" main,
// "1tbB" mirror) in its last page. At power-up a main table found among the last four
// blocks gives that socket's bad blocks; fresh and re-programmed devices may not be mixed.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_ST_SKIP_BBT : public BBMgr_Skip {
public:
    BBMgr_ST_SKIP_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                      u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                      u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_ST_SKIP_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return 8; }
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_GetBadBlockInfo(u8* map) override;
    int BadBlocksReadNotify() override;
    u32 NumBlocksProgGet() override;
    int GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(u32 i, u32* blk) override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    void MapBlocks();

    u8* m_pReadPage[MAX_SOCKET_NUM];
    u8* m_pBadBlockMap;
    u8 m_FoundTableInDevice[MAX_SOCKET_NUM];
    u8* m_bBBT_mirror_sig;
    u8* m_bBBT_main_sig;
    u8* m_pTablePage[MAX_SOCKET_NUM];
    u32 m_location_mirror[MAX_SOCKET_NUM];
    u32 m_location_main[MAX_SOCKET_NUM];
    u32 m_dwMirrorLogBlock;
    u32 m_dwMainLogBlock;
    char m_szMsg[100];

private:
    u8* TakePage(u16 line);
    void BuildSignature(u8* page, bool main) const;
    void CheckDataOverlap();
};
