// "BBM ZIMG": up to sixteen partitions from "QMP Partition 1 Start" .. "QMP Partition 16
// Length", each filled by skipping bad blocks inside its bounds; in the two highest good
// blocks of the device's last four a two-bit bad-block table ("Bbt0" main, "1tbB" mirror,
// the signature in the spare area), pre-programmed; and two block heads, KFS0 and KFS1,
// in the first three blocks of two neighbouring partitions, telling the target's file
// system where its blocks physically lie. Every page the scheme writes carries a Hamming
// code, "AFM" and two line parities per sector in the spare area. At power-up the tables
// are read back and take the place of the mark scan on a device programmed before.
#pragma once

#include "NfcTableReader.h"
#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/partition/PartitionTable.h"

class BBMgr_BBM_ZIMG : public BBMgr_Qualcomm, public NfcTableMembers {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kTableBytes = 2048;      // the table buffer: at most 8192 blocks
    static constexpr u32 kHeadBytes = 0x20000;    // one block of this device
    static constexpr u32 kHeadBlocks = 3;         // blocks a head fills at its partition's start
    static constexpr u32 kMaxTotalBlocks = 32766; // entries a head has room for

    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_BBM_ZIMG() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override { return 2; }
    int GetPreProgBlock(u32 i, u32* phys) override;

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return kTablePages; }
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_GetBadBlockInfo(u8* map) override { return TableBadBlockInfo(*this, map); }

    void MapBlocks();
    int mapBBT();
    u32 GETBBTBLOCK(int socket, u32 blk);
    void SetSpareBBTSignature(u8* page, u32 blk);
    int GenerateBlockHead();
    void SetSpareECC(u8* page);

    u32 m_dwDevicePartitionStartBlock[kPartitions + 1] = {}; // entry N: partition N; 0 unset
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u8* m_pBBTBuf[MAX_SOCKET_NUM] = {};     // host memory, kTableBytes
    u8* m_pPageBuf[MAX_SOCKET_NUM] = {};    // host memory, a page and 100 bytes
    u8* m_pBlockHead0[MAX_SOCKET_NUM] = {}; // host memory, kHeadBytes
    u8* m_pBlockHead1[MAX_SOCKET_NUM] = {};
    u32 m_dwPartitionGap[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    u32 m_dwSwVersion = 0;
    u32 m_TotalBlocks = 0;
    u32 m_BlockHeadStartPartition = 2;
    const char* m_pszPartitionLengthName[kPartitions] = {};
    const char* m_pszPartitionStartName[kPartitions] = {};
    const char* m_pszPartitionEndName[kPartitions] = {};
    u32 m_dwDebugLevel = 0; // "Debug Messages in Eventlog", kept across calls

private:
    PartitionTable Table() {
        return {m_dwDevicePartitionStartBlock + 1, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize,
                kPartitions};
    }
    // First block of head partition `which` (0: KFS0, 1: KFS1).
    u32 HeadBase(u32 which) const { return m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition + which]; }
    void CheckLayout();
    void CheckOverlaps();
    void BuildHead(u8* head, int s, u32 base, const char* name);
    void ReleaseMemory();
    void BusOrder(u8* page) const;
    // The line posted and the socket failed; a 0 answer noted for BadBlocksReadNotify.
    void Fail(AlgorithmTypes::DEV_OP_E op, int s, const char* line, u32 address, u16 value);
    bool* m_refused = nullptr; // while the maps are built
    u8* TakeHost(u32 bytes, u8 fill, u16 line);
};
