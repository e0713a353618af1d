// "Multi bad block scheme multi partition style" for large pages, with an on-flash
// bad-block table: the sixteen "ALG_MBBS" partitions, the first ones (up to "ALG_MBBS: BBS 0
// partition") boot code kept in place in groups of blocks, each group needing one good
// block, the others skipping bad blocks; blocks the user lists as must-be-good; and per
// socket a two-bit bad-block table with 4-bit BCH check bytes and a version, main ("Bbt0",
// logical block blocks - 1) and mirror ("1tbB", blocks - 2) on the first two good blocks
// from "BB-Table location" down, read back at the next power-up instead of the marks.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "MbbsPartitions.h"

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_Qualcomm, public MbbsPartitions {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_MBBS_MPF_BCH4() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return 1; }
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return int(m_dwBBTReservedBlocks); }
    int BB_GetBadBlockInfo(u8* map) override;

    void MapBlocks();
    void MapBlocks_BBT();
    void CreateBBT();
    // The table page between its logical layout (marks, then check bytes, magic and
    // version in the spare area) and the device's (each 512-byte chunk followed by its
    // check bytes). A null page is 553.
    void ConvertLogicPageToPhysicalPage(u8* physical, const u8* logical);
    void ConvertPhysicalPageToLogicPage(u8* logical, const u8* physical);

    static const u8 m_saBBMark[4];
    static const char* const m_sTableMagic[2];

    u32 m_dwBBSPartition = 0;
    u8* m_pbMustBeGood = nullptr;
    u32 m_dwBBTLocation = 0;
    u32 m_dwBBTReservedBlocks = 4;
    u32 m_dwUBootBlockGroup = 3;
    u32 m_dwBBTInitVersion = 0;
    u8 m_bResetBBTVersion = 0;
    u8 m_BBTExist = 0;
    u8* m_pbBBTLogicPage[MAX_SOCKET_NUM] = {};
    u8* m_pbBBTPhysPage[MAX_SOCKET_NUM] = {};

private:
    bool AllocateTablePages();
    void ReadMustBeGood();
    void CheckTableOverlap();
    bool Active(int socket) const;
};
