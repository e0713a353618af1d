// "Multiple Partition Uboot": the generic partition scheme's placement, plus each socket's
// two-bit bad-block table in page 0 of the device's last two blocks (main table, then its
// mirror below it), laid out as a U-Boot/Linux driver for the i.MX NAND controller reads
// it: four 528-byte chunks, each 512 data bytes and 16 spare bytes with the controller's
// Reed-Solomon parity. The table is never read back; with "bad block detection" on, a
// block is bad on a socket when bytes 512, 517 and 2048 of its page 0 all differ from 0xFF.
// Only an 8-bit device with 2048-byte main areas fits the layout.
#pragma once

#include "badblock/partition/BBMgr_GenericMPF.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    ~BBMgr_MPF_Uboot() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_GenericMPF::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkGetNumPages(int) override { return 1; }
    int BB_MarkQueryPage(int check, int blk, int& page, u16* cmpValues, u16* cmpMasks) override;
    u16 BB_MarkAnalyzePageResult(int check, int blk, u16* results) override;
    int BB_GetBadBlockInfo(u8* map) override;

    // The table page's pieces, in the order the page is built.
    virtual void GetBlankPage(DATA_MODE_E& mode, u8* data[4]);
    // type 1: the main table (last block), 2: the mirror (the block below it).
    virtual void GetBBTable(u32 type, DATA_MODE_E& mode, u8* data[4]);
    virtual void GenerateBBTable(u32 type, u8* page, const BadBlkTable* list, u32 count);
    virtual void InsertECCInPage(u8* page);
    virtual void PopulateSubPageBuffer(u32 sector, const u8* page, u8* msg);
    virtual void CopyECCToPageBuffer(u32 sector, u8* page, const u8* ecc);
    virtual void RearrangePageBuffer(u8* page);

private:
    bool AllocateMembers();
    // A socket failed here: its table area holds a bad block, or a data block of it was
    // placed on one of its table blocks. True when the socket was failed.
    bool CheckTableArea(int s);
    u32 MainBytes() const { return m_page_size * m_dev_word_size; }

    u8* m_blankPage = nullptr;
    u8* m_tablePage[MAX_SOCKET_NUM] = {};
    u16* m_cmpValues = nullptr;
    u16* m_cmpMasks = nullptr;
    u8* m_bbMap = nullptr;
};
