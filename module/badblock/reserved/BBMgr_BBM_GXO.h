// "BBM GXO": up to sixteen partitions from the "GXO Partition n ..." parameters, each with a
// two-letter ID, every partition's data skipped over its bad blocks; the low device (its
// first 340 blocks) also keeps a replacement scheme: from the "SO" partition's Start up to
// the spare-block area (the partition behind "RO") every bad block is replaced by a good
// block of that area. Each socket's bad-block table (BBT) and spare-block table (SBT) fill
// one page, "BBM" header and byte sums, spare-area codes, programmed at page 0 of every
// programmed block of the "MB" partition. The partition behind "MB" holds the loader whose
// first two blocks must be good.
#pragma once

#include "badblock/partition/BBMgr_Qualcomm.h"
#include "badblock/partition/PartitionTable.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_BBM_GXO : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kNone = 0xFFFFFFFF; // a role not found
    // The tables' page: header, BBT and SBT, one entry a block of the low device.
    static constexpr u32 kTableBlocks = 340;
    static constexpr u32 kBbtOffset = 32, kSbtOffset = 372, kTablesEnd = 1052;
    static constexpr u32 kIdMB = 0x4D42, kIdSO = 0x534F, kIdRO = 0x524F;

    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_BBM_GXO() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Per-socket skip maps of the used partitions; true when the host answered a shortage
    // report with 0.
    bool MapBlocks();
    // Sockets whose loader's first or second block is listed bad.
    u8 CheckIPLIsBad() const;
    // The BBT and SBT of each socket and the replaced range's map entries; true when the
    // host answered a report of a block left without replacement with 0.
    bool MakeBBTSBTAndMap();
    // Header, sums and spare area of each socket's table page.
    void GenBBTPage();

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionID[kPartitions] = {};
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u32 m_dwPartitionGap[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    SocketPages m_tablePages;
    u32 m_dwMBPart = kNone;
    u32 m_dwIPLPart = kNone;
    u32 m_dwSOPart = kNone;
    u32 m_dwSBTPart = kNone;

private:
    PartitionTable Table() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize, kPartitions};
    }
    void ReadPartitions();
    void FindRoles();
    // A role found on a partition in use; a missing or unused one gives nothing.
    bool Has(u32 part) const {
        return part < kPartitions && m_dwPartitionStart[part] != PartitionTable::kUnused;
    }
    bool PageFits() const;
};
