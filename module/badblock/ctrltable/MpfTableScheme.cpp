#include "MpfTableScheme.h"

#include "LM_Phapi.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/partition/QmpMarkDescriptor.h"
#include "badblock/shared/BlockMap.h"

#include <algorithm>
#include <cstdio>

MpfTableScheme::~MpfTableScheme() {
    ReleasePartitionMemory(m_prog_api_p);
    ReleaseTableMemory(m_prog_api_p);
}

void MpfTableScheme::Refuse(u16 line, const char* msg) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, Rules().file, msg);
}

void MpfTableScheme::ReadFrameParameters() {
    const FrameRules& rules = Rules();
    // Without the value the selection and the table partition would rest on nothing.
    SFValueGetPrivate("BBT Enabled", &m_dwBbtEnabled, __LINE__, rules.file);
    // Only "the scheme writes the table" or "the image does": any nonzero value is the
    // latter, never a count of partitions.
    if (m_dwBbtEnabled > 1)
        m_dwBbtEnabled = 1;
    m_dwDebugLevel = 1;
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
    if (m_dwDebugLevel < rules.minDebugLevel)
        m_dwDebugLevel = rules.minDebugLevel;
    std::snprintf(m_szMsg, sizeof m_szMsg, "%s was built on %s %s    Bbt-P?:%d dbg:%d", rules.className,
                  __DATE__, __TIME__, int(m_dwBbtEnabled), int(m_dwDebugLevel));
    m_prog_api_p->EventLogPost(m_szMsg);
}

void MpfTableScheme::Initialize() {
    ReadFrameParameters();
    BadBlockMgr::Initialize();
    AllocateTableMemory(*this, Site(__LINE__));

    ReadPartitions();
    m_dwUsedPartitions = 0;
    for (u32 j = 0; j < kPartitions; ++j)
        if (IsPartitionUsed(j))
            m_dwUsedPartitions = j + 1;
    if (TableWritten() && m_dwUsedPartitions == 0) {
        Refuse(__LINE__, "No partition is used.");
        return;
    }
    CheckDevice();

    SelectProgramBlocks();
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, Site(__LINE__));
    if (!m_pwSpecialBBmark)
        m_pwSpecialBBmark = QmpMarkDescriptor::BuildTable(*this, Site(__LINE__));
}

void MpfTableScheme::ReadPartitions() {
    for (u32 p = 0; p < kPartitions; ++p) {
        m_pszPartitionStartName[p] = Partitions::QmpName(p, Partitions::START);
        m_pszPartitionEndName[p] = Partitions::QmpName(p, Partitions::END);
        m_pszPartitionLengthName[p] = Partitions::QmpName(p, Partitions::LENGTH);
    }
    Partitions::Read(*this, Table(), PartitionNames{"QMP Partition", 1}, Site(__LINE__), Site(__LINE__),
                     Partitions::END_UP_TO_DEVICE);
    for (u32 j = 0; j < kPartitions; ++j) {
        if (m_dwPartitionEnd[j] == PartitionTable::kUnused)
            continue;
        if (m_dwPartitionEnd[j] < m_dwPartitionStart[j]) {
            Refuse(__LINE__, "Partition Start address exceeds end address.");
            return;
        }
        if (m_dwPartitionSize[j] < m_dwPartitionLength[j]) {
            Refuse(__LINE__, "Partition length exceeds partition size.");
            return;
        }
        // An unused partition's End of all ones lies above every later Start: the used
        // partitions come first, in ascending order.
        if (j > 0 && m_dwPartitionStart[j] <= m_dwPartitionEnd[j - 1]) {
            Refuse(__LINE__, "Partition overlap.");
            return;
        }
    }
}

void MpfTableScheme::SelectProgramBlocks() {
    const u32 last = m_dev_blocks - 1;
    PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, 0, last);
    for (u32 j = 0; j < OrdinaryPartitions(); ++j) {
        const u32 length = m_dwPartitionLength[j];
        if (length == 0 || m_dwPartitionStart[j] > last)
            continue;
        const u64 top = u64(m_dwPartitionStart[j]) + length - 1;
        PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, m_dwPartitionStart[j],
                                   u32(top < last ? top : last));
    }
    if (TableWritten()) {
        const u32 j = m_dwUsedPartitions - 1;
        const u32 end = m_dwPartitionEnd[j], length = m_dwPartitionLength[j];
        // Length never exceeds the validated Size, so the run stays above Start.
        if (length != 0 && end <= last)
            PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, end - length + 1, end);
        // The table logical block is pre-programmed, which the engine does only for a
        // selected block: selected whatever the table partition's Length; so is a mirror,
        // which the engine writes in its walk.
        for (u32 k = 0; k < TableLogicalBlocks() && k <= last; ++k)
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, last - k, true);
    }
    m_prog_api_p->SectorSelectCommit();
}

void MpfTableScheme::MapBlocks() {
    MapFromIdentity(*this, m_dwUsedPartitions, "Not enough blocks in partition %d on DUT%d \n",
                    [this](int s, u32 j, u32* map) {
                        const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
                        // The table partition's End names a block too: one beyond the
                        // device would become the table block.
                        if (!PartitionWalk::Mappable(*this, start, end, Site(__LINE__)))
                            return false;
                        if (j < OrdinaryPartitions())
                            PartitionWalk::MapPartition(*this, s, start, end, 0, map);
                        else
                            MapTableBlock(s, j);
                        return true;
                    });
}

// The table block: the highest good block of the table partition. Its image blocks stay
// on themselves, and so does the mirror logical block.
void MpfTableScheme::MapTableBlock(int s, u32 j) {
    const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
    const u32 count = m_dwPartitionBadBlks[s][j];
    const u32 last = m_dev_blocks - 1;
    s64 b = end;
    if (s32(end) > s32(start))
        while (b >= s64(start) && IsListedBad(s, u32(b)))
            --b;
    bool refused = s32(end) <= s32(start) || b < s64(start);
    if (!refused && u32(b) != last) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "Mapped socket: %d  BB/PP-table blocks to: %d ", HostSocket(s),
                      int(b));
        m_prog_api_p->EventLogPost(m_szMsg);
        // A block that is selected on itself (the partition's image blocks at its top,
        // the mirror among them) would be programmed twice.
        const u32 onSelf = std::max(m_dwPartitionLength[j], TableLogicalBlocks());
        refused = u64(b) + onSelf > end;
    }
    // So would a block the socket lists bad: no erase reaches it, and what it was given
    // would not be kept.
    refused = refused || BadBlockOnItself(s, j);
    if (refused) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "Too many bad (%d) blocks in partition %d on DUT%d",
                      int(count), int(j), HostSocket(s));
        NfcTablePages::FailSocket(*this, s, m_szMsg, count, 0x4444);
        return;
    }
    m_dwBlockMap[s][last] = u32(b);
}

bool MpfTableScheme::BadBlockOnItself(int s, u32 j) const {
    const u32 end = m_dwPartitionEnd[j], length = m_dwPartitionLength[j], last = m_dev_blocks - 1;
    // The partition's image blocks at its top; the table logical block itself is on the
    // table block.
    if (length > 0 && PartitionWalk::ListsBadIn(*this, s, length > end ? 0 : end - length + 1, end, last))
        return true;
    // The mirror logical blocks below it.
    const u32 mirrors = TableLogicalBlocks() > 0 ? TableLogicalBlocks() - 1 : 0;
    return mirrors > 0 &&
           PartitionWalk::ListsBadIn(*this, s, mirrors > last ? 0 : last - mirrors, last - 1, last);
}

int MpfTableScheme::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    MapBlocks();
    PostLines();
    return 0;
}

void MpfTableScheme::PostLines() {
    PostPartitionLines(*this, m_dwUsedPartitions);
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
        if (!m_dwBlockMap[s])
            continue;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            const u32 to = b < m_dev_blocks ? m_dwBlockMap[s][b] : BlockMap::kUnmapped;
            if (to == b && !PostsUnmovedBadBlocks())
                continue;
            if (Rules().notUsedMapping && to == b)
                std::snprintf(m_szMsg, sizeof m_szMsg, "SKT:%d, Blocks mapped %d --> Not used", HostSocket(s),
                              int(b));
            else
                std::snprintf(m_szMsg, sizeof m_szMsg, "SKT:%d, Blocks mapped %d --> %d", HostSocket(s),
                              int(b), int(to));
            m_prog_api_p->EventLogPost(m_szMsg);
        }
    }
}

void MpfTableScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (logBlk > m_dev_blocks - 1) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, Rules().file,
                                     "Wrong Block # Passed In");
        return;
    }
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int MpfTableScheme::GetPreProgBlock(u32, u32* phys) {
    const u32 blk = m_dev_blocks - 1;
    BlockNumTranslate(blk, phys);
    std::snprintf(m_szMsg, sizeof m_szMsg, "PreProgram (BB-table) Block # %d ", int(blk));
    m_prog_api_p->EventLogPost(m_szMsg);
    return int(blk);
}

int MpfTableScheme::BB_InitialHandleBBMark() {
    StartTableRead(*this);
    // The sockets' tables are looked for afresh at every scan: a socket that had one
    // before may now hold a fresh device, which must fail as mixed.
    for (u32& b : m_dwBbtBlock)
        b = 0;
    return 1;
}
