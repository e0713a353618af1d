// "Generic MPF NFC IMX25 BBT": up to sixteen partitions, each filled by skipping its own
// bad blocks; the last used partition, which must end at the device's last block, holds
// the last four logical blocks on its four highest good blocks: the main table page
// "Bbt0", its mirror "1tbB" (chunk layout under the Reed-Solomon chunk parity) and two
// image blocks. Nothing is pre-programmed; the main table is read back at power-up.
#pragma once

#include "NfcTableReader.h"
#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/partition/QmpPartitionMembers.h"

class BBMgr_GMPF_NFC_IMX25_BBT : public BBMgr_Qualcomm, public QmpPartitionMembers, public NfcTableMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_GMPF_NFC_IMX25_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }
    int GetNumBlocksPreProg() override { return 0; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return kTablePages; }
    int BB_TableQueryPage(int i, int& blk, int& page) override { return QueryTablePage(*this, i, blk, page); }
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_GetBadBlockInfo(u8* map) override { return TableBadBlockInfo(*this, map); }

    void MapBlocks();

private:
    void Refuse(u16 line, const char* msg);
    void ReadPartitions();
    void BuildMarkDescriptor();
    void MapTableBlocks(int s, u32 j);
    void FailTableBlock(int s, u32 j);
    void BuildTablePage(int s, u32 blk, u8* page);

    u32 m_dwUsedPartitions = 0;
    char m_szMsg[100] = {};
};
