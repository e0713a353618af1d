#include "NfcImxTableScheme.h"

#include "LM_Phapi.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/partition/QmpMarkDescriptor.h"
#include "badblock/shared/BlockMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kDebugParam[] = "Debug Messages in Eventlog";
const u8 kTemplateStart[NfcTablePages::kSignatureBytes] = {'B', 'b', 't', '0', 0x01, 0xFF};

} // namespace

NfcImxTableScheme::~NfcImxTableScheme() {
    ReleasePartitionMemory(m_prog_api_p);
    ReleaseTableMemory(m_prog_api_p);
}

void NfcImxTableScheme::Refuse(u16 line, const char* msg) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, Rules().file, msg);
}

void NfcImxTableScheme::ReadDebugLevel() {
    m_prog_api_p->SFValueGet(kDebugParam, &alg_debug);
}

void NfcImxTableScheme::Initialize() {
    const SchemeRules& rules = Rules();
    char line[100];
    std::snprintf(line, sizeof line, "%s was built on %s %s", rules.className, __DATE__, __TIME__);
    m_prog_api_p->EventLogPost(line);
    BadBlockMgr::Initialize();
    AllocateTableMemory(*this, Site(__LINE__));

    for (u32 p = 0; p < kPartitions; ++p) {
        m_pszPartitionStartName[p] = Partitions::QmpName(p, Partitions::START);
        m_pszPartitionEndName[p] = Partitions::QmpName(p, Partitions::END);
        m_pszPartitionLengthName[p] = Partitions::QmpName(p, Partitions::LENGTH);
    }
    Partitions::Read(*this, Table(), PartitionNames{"QMP Partition", 1}, Site(__LINE__), Site(__LINE__),
                     Partitions::END_UP_TO_DEVICE);
    CheckPartitions();

    for (u32 j = 0; j < kPartitions; ++j)
        if (IsPartitionUsed(j))
            max_partitions = j + 1;
    // Without a used partition there is no table partition, and an unused partition with
    // data would be selected from block 0xFFFFFFFF on.
    if (max_partitions == 0) {
        Refuse(__LINE__, "No partition is used.");
        return;
    }
    for (u32 j = 0; j < max_partitions; ++j) {
        if (!IsPartitionUsed(j) && m_dwPartitionLength[j] != 0) {
            Refuse(__LINE__, "Unused partition with a nonzero Length.");
            return;
        }
    }
    if (ReserveTables() && m_dwPartitionEnd[max_partitions - 1] > m_dev_blocks - 5) {
        Refuse(__LINE__, "There are no enough blocks for BBTs.");
        return;
    }
    // An entry past the table bytes would overwrite the signature and the codes.
    if (!NfcTablePages::HoldsDevice(NFC_LAYOUT_MAIN_AREA, *this)) {
        Refuse(__LINE__, "Device has more blocks than the table page holds.");
        return;
    }

    PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, 0, m_dev_blocks - 1);
    for (u32 j = 0; j < max_partitions; ++j) {
        const u32 length = m_dwPartitionLength[j];
        if (length == 0)
            continue;
        const u64 last = u64(m_dwPartitionStart[j]) + length - 1;
        PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, m_dwPartitionStart[j],
                                   u32(last < m_dev_blocks ? last : m_dev_blocks - 1));
    }
    // The table logical blocks are pre-programmed, which the engine does only for
    // selected blocks the image covers: selected whatever the partitions' Lengths.
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 1, true);
    if (ReserveTables())
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 2, true);
    m_prog_api_p->SectorSelectCommit();

    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, Site(__LINE__));
    if (!m_pwSpecialBBmark)
        m_pwSpecialBBmark = QmpMarkDescriptor::BuildTable(*this, Site(__LINE__));
}

void NfcImxTableScheme::CheckPartitions() {
    for (u32 j = 0; j < kPartitions; ++j) {
        if (m_dwPartitionEnd[j] < m_dwPartitionStart[j]) {
            Refuse(__LINE__, "Partition Start address exceeds end address.");
            return;
        }
        if (j > 0 && IsPartitionUsed(j) && m_dwPartitionEnd[j - 1] >= m_dwPartitionStart[j]) {
            Refuse(__LINE__, "Partition overlap.");
            return;
        }
    }
}

void NfcImxTableScheme::MapBlocks() {
    ReadDebugLevel();
    MapFromIdentity(
        *this, max_partitions, "Not enough blocks in partition %d on DUT%d \n",
        [this](int s, u32 j, u32* map) {
            const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
            // The table partition's End names a block too: one beyond the device would
            // become the table block.
            if (!PartitionWalk::Mappable(*this, start, end, Site(__LINE__)))
                return false;
            if (!ReserveTables() && j == max_partitions - 1)
                MapTablePartition(s, j);
            else
                PartitionWalk::MapPartition(*this, s, start, end, 0, map);
            return true;
        },
        [this](int s) {
            if (ReserveTables())
                MapReserveTables(s);
        });
}

// The table block: the top good block of the table partition; its other logical blocks
// stay on themselves, so its image blocks are programmed at their own numbers.
void NfcImxTableScheme::MapTablePartition(int s, u32 j) {
    const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
    const u32 count = m_dwPartitionBadBlks[s][j];
    s64 b = end;
    if (s32(end) > s32(start))
        while (b >= s64(start) && IsListedBad(s, u32(b)))
            --b;
    // No room: a partition of one block (or inverted), one whose blocks are all bad, or a
    // top good block that already holds one of the partition's image blocks (it would be
    // programmed twice).
    const bool holdsImageBlock =
        b >= s64(start) && u32(b) != m_dev_blocks - 1 && u64(b) < u64(start) + m_dwPartitionLength[j];
    // A partition the walk already reported short has failed the socket once.
    const bool reportedShort = count > m_dwPartitionSize[j] - m_dwPartitionLength[j];
    const bool badImageBlock = !reportedShort && ImageBlockListedBad(s, j);
    if (s32(end) <= s32(start) || b < s64(start) || holdsImageBlock || badImageBlock) {
        char line[100];
        std::snprintf(line, sizeof line, "Too many bad (%d) blocks in partition %d on DUT%d", int(count),
                      int(j), HostSocket(s));
        NfcTablePages::FailSocket(*this, s, line, count, 0x4444);
        return;
    }
    m_dwBlockMap[s][m_dev_blocks - 1] = u32(b);
    if (u32(b) != m_dev_blocks - 1) {
        char line[100];
        std::snprintf(line, sizeof line, "Mapped socket: %d  BB/PP-table blocks to: %d ", HostSocket(s),
                      int(b));
        m_prog_api_p->EventLogPost(line);
    }
}

// The table partition's image blocks stay on themselves: one the socket lists bad would
// be given its data with no erase reaching it, and the data would be lost. The table
// logical block itself moves to the table block.
bool NfcImxTableScheme::ImageBlockListedBad(int s, u32 j) const {
    const u32 start = m_dwPartitionStart[j], length = m_dwPartitionLength[j];
    const u32 end = u32(std::min<u64>(u64(start) + length, m_dev_blocks) - 1);
    return length > 0 && PartitionWalk::ListsBadIn(*this, s, start, end, m_dev_blocks - 1);
}

// The table and its mirror on the two highest good blocks of the last four.
void NfcImxTableScheme::MapReserveTables(int s) {
    u32* map = m_dwBlockMap[s];
    u32 found = 0;
    for (s64 c = s64(m_dev_blocks) - 1; c > s64(m_dev_blocks) - 5 && c >= 0 && found < 2; --c) {
        if (IsListedBad(s, u32(c)))
            continue;
        map[m_dev_blocks - 1 - found] = u32(c);
        ++found;
    }
    char line[120];
    if (found == 2) {
        std::snprintf(line, sizeof line, "SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n",
                      HostSocket(s), int(m_dev_blocks - 1), int(map[m_dev_blocks - 1]), int(m_dev_blocks - 2),
                      int(map[m_dev_blocks - 2]));
        m_prog_api_p->EventLogPost(line);
        return;
    }
    std::snprintf(line, sizeof line, "Too many bad (%d) blocks in BBTs reserved blocks on DUT%d",
                  int(4 - found), HostSocket(s));
    NfcTablePages::FailSocket(*this, s, line, 4 - found, 0x5555);
}

int NfcImxTableScheme::BadBlocksReadNotify() {
    ReadDebugLevel();
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    MapBlocks();
    if (alg_debug) {
        PostPartitionLines(*this, max_partitions);
        if (Rules().printMappedBlocks)
            for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s)
                PrintMappedBlocks(s);
    }
    return 0;
}

void NfcImxTableScheme::PrintMappedBlocks(int s) {
    if (!m_dwBlockMap[s])
        return;
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        char line[80];
        std::snprintf(line, sizeof line, "SKT:%d, Blocks mapped %d --> %d", HostSocket(s), int(b),
                      int(b < m_dev_blocks ? m_dwBlockMap[s][b] : BlockMap::kUnmapped));
        m_prog_api_p->EventLogPost(line);
    }
}

void NfcImxTableScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (logBlk > m_dev_blocks - 1) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, Rules().file,
                                     "Wrong Block # Passed In");
        return;
    }
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int NfcImxTableScheme::GetPreProgBlock(u32 i, u32* phys) {
    const u32 blk = ReserveTables() ? m_dev_blocks - 1 - i : m_dev_blocks - 1;
    BlockNumTranslate(blk, phys);
    char line[80];
    std::snprintf(line, sizeof line, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", int(blk));
    m_prog_api_p->EventLogPost(line);
    return int(blk);
}

void NfcImxTableScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    const u32 t = NfcTablePages::SignatureOffset(NFC_LAYOUT_MAIN_AREA, *this);
    if (ReserveTables()) {
        if (blk < m_dev_blocks - 2)
            return;
        data[0] = nullptr;
        if (page != 0)
            return;
        mode = DATA_MODE_PER_DUT;
        const NFC_TABLE_KIND_E kind = blk == m_dev_blocks - 1 ? NFC_TABLE_MAIN : NFC_TABLE_MIRROR;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            std::memset(m_pbPageBuf[s], 0xFF, m_page_sz_bytes);
            NfcTablePages::BuildMainArea(*this, s, kind, m_pbPageBuf[s]);
            data[s] = m_pbPageBuf[s];
        }
        return;
    }
    if (blk < m_dev_blocks - 1 || page != 0 || !data[0])
        return;
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        std::memcpy(m_pbPageBuf[s], data[0], m_page_sz_bytes);
    if (std::memcmp(m_pbPageBuf[0], kTemplateStart, sizeof kTemplateStart) != 0) {
        char line[60];
        std::snprintf(line, sizeof line, "BB-TABLE not found in image.bin - %d", int(page));
        m_prog_api_p->EventLogPost(line);
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, Rules().file,
                                     "Bbt0 Signature not found in image.bin");
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_pbPageBuf[s], 0xFF, t);
        NfcTablePages::BuildMainArea(*this, s, NFC_TABLE_MAIN, m_pbPageBuf[s]);
        data[s] = m_pbPageBuf[s];
    }
}

int NfcImxTableScheme::BB_InitialHandleBBMark() {
    StartTableRead(*this);
    // With one table the sockets' tables are looked for afresh at every scan: a socket
    // that had one before may now hold a fresh device (the mirror schemes forget them at
    // each new set of devices instead).
    if (!ReserveTables())
        for (u32& b : m_dwBbtBlock)
            b = 0;
    return 1;
}

void NfcImxTableScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (ReserveTables())
        for (u32& b : m_dwBbtBlock)
            b = 0;
}

int NfcImxTableScheme::BB_TableAnalyzeResult(int i, u16** data) {
    ReadDebugLevel();
    if (i == 0) {
        char line[80];
        std::snprintf(line, sizeof line, "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i,
                      unsigned(m_page_size));
        m_prog_api_p->EventLogPost(line);
    }
    return AnalyzeTablePage(*this, Rules().read, i, data, alg_debug);
}
