// What the MPF table schemes share: up to sixteen partitions from "QMP Partition 1 Start"
// .. "QMP Partition 16 Length", each filled by skipping its own bad blocks; with "BBT
// Enabled" 0 the last used partition is the table partition, whose Length image blocks
// lie at its top on themselves and whose highest good block takes the table logical block
// (the device's last one); the 64-code mark descriptor; the table read back at power-up
// from the last four blocks. Each scheme adds its table pages, its code and its reader.
#pragma once

#include "NfcTableReader.h"
#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/partition/QmpPartitionMembers.h"

class MpfTableScheme : public BBMgr_Qualcomm, public QmpPartitionMembers, public NfcTableMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    // Every map, buffer, the descriptor and the byte map back to the host.
    ~MpfTableScheme() override;

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }
    int GetNumBlocksPreProg() override { return int(Rules().preProgBlocks); }
    int GetPreProgBlock(u32 i, u32* phys) override;

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return kTablePages; }
    int BB_TableQueryPage(int i, int& blk, int& page) override { return QueryTablePage(*this, i, blk, page); }
    int BB_GetBadBlockInfo(u8* map) override { return TableBadBlockInfo(*this, map); }

    // Each socket's map rebuilt from its bad-block list after every power-up scan.
    virtual void MapBlocks();

protected:
    struct FrameRules {
        const char* file;      // the scheme's reports name it
        const char* className; // begins the line Initialize posts
        u32 preProgBlocks;
        u32 minDebugLevel;   // a lower "Debug Messages in Eventlog" is read as this
        bool notUsedMapping; // a mapping line whose entry is its own bad block says "Not used"
    };
    virtual const FrameRules& Rules() const = 0;
    // What the scheme's page layout needs of the device, checked at Initialize (after the
    // partitions); refuses through Refuse.
    virtual void CheckDevice() {}
    // Logical blocks from the device's last one down that carry table pages written by the
    // scheme: each is selected whatever the table partition's Length, and the table block
    // may not move down onto one of them.
    virtual u32 TableLogicalBlocks() const { return 1; }
    // The parameters read before the partitions and the build line posted: by default
    // "BBT Enabled" (required) and "Debug Messages in Eventlog".
    virtual void ReadFrameParameters();
    // Whether a listed bad block that its socket's map leaves on itself gets a mapping
    // line after the power-up.
    virtual bool PostsUnmovedBadBlocks() const { return true; }

    ErrorSite Site(u16 line) const { return ErrorSite{line, Rules().file}; }
    void Refuse(u16 line, const char* msg);
    // The scheme writes its table (the table partition exists).
    bool TableWritten() const { return m_dwBbtEnabled == 0; }
    // Ordinary partitions: all used ones, or all but the table partition.
    u32 OrdinaryPartitions() const { return TableWritten() ? m_dwUsedPartitions - 1 : m_dwUsedPartitions; }

    u32 m_dwUsedPartitions = 0;
    u32 m_dwBbtEnabled = 0;
    u32 m_dwDebugLevel = 1;
    char m_szMsg[100] = {};

private:
    void ReadPartitions();
    void SelectProgramBlocks();
    void MapTableBlock(int s, u32 j);
    // Whether a block of the table partition that stays on itself and takes pages (its top
    // image blocks, the mirror logical blocks) is listed bad on socket s.
    bool BadBlockOnItself(int s, u32 j) const;
    void PostLines();
};
