// What the i.MX NFC main-area table schemes share: up to sixteen partitions from "QMP
// Partition 1 Start" .. "QMP Partition 16 Length" (each partition's image blocks on its
// own good blocks, every other logical block on itself), the 64-code mark descriptor, the
// table read back at power-up from the last four blocks, and per socket a generated table
// page for the table logical blocks. A scheme says where its tables lie: in the top good
// block of the last partition (one table) or in the two highest good blocks of a reserve
// of the device's last four blocks (a table and its mirror).
#pragma once

#include "NfcTableReader.h"
#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/partition/QmpPartitionMembers.h"

class NfcImxTableScheme : public BBMgr_Qualcomm, public QmpPartitionMembers, public NfcTableMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    // Every map, buffer, the descriptor and the byte map back to the host.
    ~NfcImxTableScheme() override;

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }
    int GetNumBlocksPreProg() override { return int(Rules().tableBlocks); }
    int GetPreProgBlock(u32 i, u32* phys) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return kTablePages; }
    int BB_TableQueryPage(int i, int& blk, int& page) override { return QueryTablePage(*this, i, blk, page); }
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_GetBadBlockInfo(u8* map) override { return TableBadBlockInfo(*this, map); }
    void NewDevicesNotify() override;

    void MapBlocks();
    void PrintMappedBlocks(int s);

protected:
    struct SchemeRules {
        const char* file;      // the scheme's reports name it
        const char* className; // in the line Initialize posts
        // 1: the table in the last partition's top good block, its page over the image's
        // template; 2: a table and its mirror in the reserve of the last four blocks.
        u32 tableBlocks;
        bool printMappedBlocks; // the mapping lines after each power-up's maps (debug on)
        NfcReadRules read;
    };
    virtual const SchemeRules& Rules() const = 0;

    ErrorSite Site(u16 line) const { return ErrorSite{line, Rules().file}; }

    // Per object: a job's partition count and debug level never reach the next one.
    u32 max_partitions = 0;
    u32 alg_debug = 0;

private:
    bool ReserveTables() const { return Rules().tableBlocks == 2; }
    void ReadDebugLevel();
    void CheckPartitions();
    void MapTablePartition(int s, u32 j);
    bool ImageBlockListedBad(int s, u32 j) const;
    void MapReserveTables(int s);
    void Refuse(u16 line, const char* msg);
};
