/*
 * Maps data partitions upward around bad blocks and the table partition downward from the device's
 * end, and builds a bad-block table page for each socket. Initialize checks the partitions and the
 * page size and selects the blocks to program. BadBlocksReadNotify then fills the maps from the
 * bad-block list, and PageDataGet has BuildTablePage turn the same list into page 0 of the last
 * two logical blocks. Such a page is built in place in a fixed order: erased bytes, descriptor,
 * code check, entries, parity.
 */
#include "BBMgr_GMPF_NFC_IMX25_BBT.h"

#include "LM_Phapi.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_GMPF_NFC_IMX25_BBT";

// Bytes 512-527 before the entries: signature, version, two 0xFF, and the parity such a
// chunk of erased data has, which checks the code before a table is written.
const u8 kMainTemplate[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                              0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const u8 kMirrorTemplate[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

using NfcTablePages::kChunkBytes;
using NfcTablePages::kChunkParityOffset;
constexpr u32 kParityBytes = 9, kTableLogical = 4, kLayoutBlocks = 4096;

} // namespace

BB_SCHEME_FILE(BBMgr_GMPF_NFC_IMX25_BBT_Register, "Generic MPF NFC IMX25 BBT", 252, kFile,
               BBMgr_GMPF_NFC_IMX25_BBT::Construct)

BadBlockMgr* BBMgr_GMPF_NFC_IMX25_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX25_BBT>(p);
}

BBMgr_GMPF_NFC_IMX25_BBT::~BBMgr_GMPF_NFC_IMX25_BBT() {
    ReleasePartitionMemory(m_prog_api_p);
    ReleaseTableMemory(m_prog_api_p);
}

void BBMgr_GMPF_NFC_IMX25_BBT::Refuse(u16 line, const char* msg) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, msg);
}

void BBMgr_GMPF_NFC_IMX25_BBT::Initialize() {
    BadBlockMgr::Initialize();
    AllocateTableMemory(*this, ErrorSite{__LINE__, kFile});
    ReadPartitions();
    // This becomes the index of the highest used partition plus one, not a count of used ones.
    // That partition is treated as the table partition here and in MapBlocks.
    m_dwUsedPartitions = 0;
    for (u32 j = 0; j < kPartitions; ++j)
        if (IsPartitionUsed(j))
            m_dwUsedPartitions = j + 1;
    if (m_dwUsedPartitions == 0) {
        Refuse(__LINE__, "No partition is used.");
        return;
    }
    // The tables are mapped from the device's last block down: a table partition ending
    // lower would have its selected blocks never written.
    const u32 last = m_dev_blocks - 1;
    if (m_dwPartitionEnd[m_dwUsedPartitions - 1] != last) {
        Refuse(__LINE__, "Table partition must end at the last block.");
        return;
    }
    // Past two chunks the entries would run into chunk 1's descriptor bytes.
    if (m_page_sz_bytes < 2 * kChunkBytes) {
        Refuse(__LINE__, "Page size is too small for the table page.");
        return;
    }
    // At two bits a block, 4096 blocks take 1024 bytes, which is the 512 bytes of each of the two
    // chunks that BuildTablePage covers with parity.
    if (m_dev_blocks > kLayoutBlocks) {
        Refuse(__LINE__, "Device has more blocks than the table page holds.");
        return;
    }

    // Everything is deselected first, so blocks outside the lengths chosen here stay out of the
    // program map. The table partition is left out of the loop, and its last four blocks are added
    // one by one afterwards.
    PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, 0, last);
    for (u32 j = 0; j + 1 < m_dwUsedPartitions; ++j) {
        const u32 length = m_dwPartitionLength[j];
        if (length == 0 || m_dwPartitionStart[j] > last)
            continue;
        // The sum is made in 64 bits so that a large length cannot wrap, and is then clipped to
        // the device. A start of 100 and a length of 50 select blocks 100 to 149.
        const u64 top = u64(m_dwPartitionStart[j]) + length - 1;
        PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, m_dwPartitionStart[j],
                                   u32(top < last ? top : last));
    }
    for (u32 k = 0; k < kTableLogical && k <= last; ++k)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, last - k, true);
    m_prog_api_p->SectorSelectCommit();

    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
    if (!m_pwSpecialBBmark)
        BuildMarkDescriptor();
}

// Used partitions are checked in order and the first failure ends the reading. Comparing direct
// neighbours is enough for a run of used partitions: if each starts above the previous end and
// none ends before its start, no two of them can share a block.
void BBMgr_GMPF_NFC_IMX25_BBT::ReadPartitions() {
    Partitions::Read(*this, Table(), PartitionNames{"QMP Partition", 1}, ErrorSite{__LINE__, kFile},
                     ErrorSite{__LINE__, kFile}, Partitions::END_UP_TO_DEVICE);
    for (u32 j = 0; j < kPartitions; ++j) {
        if (m_dwPartitionEnd[j] == PartitionTable::kUnused)
            continue;
        if (m_dwPartitionEnd[j] < m_dwPartitionStart[j]) {
            Refuse(__LINE__, "Partition Start address exceeds end address.");
            return;
        }
        if (m_dwPartitionSize[j] < m_dwPartitionLength[j]) {
            Refuse(__LINE__, "Partition length exceeds part size.");
            return;
        }
        if (j > 0 && m_dwPartitionStart[j] <= m_dwPartitionEnd[j - 1]) {
            Refuse(__LINE__, "Partition overlap.");
            return;
        }
    }
}

// The descriptor has 64 entries, the last of which is its end, so a marker may sit at entry 0 to
// 62. The offset setting counts bytes and is halved on a 16-bit device: offset 10 becomes entry 5.
// The usual position is marked in addition to the configured one, so both are looked at; when they
// are equal the entry is just written twice.
void BBMgr_GMPF_NFC_IMX25_BBT::BuildMarkDescriptor() {
    constexpr u32 kCodes = 64, kEnd = 63;
    m_pwSpecialBBmark = MarkDescriptor::Allocate(m_prog_api_p, kCodes, kEnd, ErrorSite{__LINE__, kFile});
    if (!m_pwSpecialBBmark)
        return;
    const u32 def = (m_dev_word_size == 1 && m_page_size == 512) ? 5 : 0;
    u32 offset = def;
    m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    u16* codes = m_pwSpecialBBmark;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
        Refuse(__LINE__, "device data width specified niether 16 nor 8!?");
        return;
    }
    const u32 entry = m_dev_word_size == 2 ? offset / 2 : offset;
    if (entry >= kEnd) {
        MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
        Refuse(__LINE__, "Invalid setting for \"Bad Block Marker Offset\"");
        return;
    }
    const u16 code =
        m_dev_word_size == 1 ? BadBlockMgr::SPECIAL_BBMARK_LOW_ALL : BadBlockMgr::SPECIAL_BBMARK_WORD_ALL;
    codes[def] = code;
    codes[entry] = code;
}

// The last used partition is handed to MapTableBlocks, which fills from the top down. The others
// are walked from start to end. A bound outside the device, or a start that is negative as a
// signed number, raises an internal error and returns false before the walk can touch the map.
void BBMgr_GMPF_NFC_IMX25_BBT::MapBlocks() {
    MapFromIdentity(*this, m_dwUsedPartitions, "Not enough blocks in part %d on DUT%d \n",
                    [this](int s, u32 j, u32* map) {
                        if (j + 1 == m_dwUsedPartitions) {
                            MapTableBlocks(s, j);
                            return true;
                        }
                        const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
                        if (end >= m_dev_blocks) {
                            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                                         "assert failed: endPart < m_dev_blocks");
                            return false;
                        }
                        if (s32(start) < 0) {
                            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                                         "assert failed: logBlock>=0");
                            return false;
                        }
                        PartitionWalk::MapPartition(*this, s, start, end, 0, map);
                        return true;
                    });
}

void BBMgr_GMPF_NFC_IMX25_BBT::FailTableBlock(int s, u32 j) {
    const u32 count = m_dwPartitionBadBlks[s][j];
    std::snprintf(m_szMsg, sizeof m_szMsg, "Too many bad (%d) blocks in part %d on DUT%d", int(count), int(j),
                  HostSocket(s));
    NfcTablePages::FailSocket(*this, s, m_szMsg, count, 0x4444);
}

// The four table logical blocks from the last one down on the partition's highest good
// blocks. A block more than four below its logical block, or one below the partition's
// Start (the physical block of a logical block before it), fails the socket and stays
// unplaced there.
void BBMgr_GMPF_NFC_IMX25_BBT::MapTableBlocks(int s, u32 j) {
    // Candidates are signed 64-bit values, because the search can step below block 0. With 1024
    // blocks and 1022 bad, logical 1023 to 1020 land on 1023, 1021, 1020 and 1019. Four bad blocks
    // at the top put 1023 on 1019, a distance of 4, which passes; a fifth makes it 1018 and fails
    // the socket. That entry is still written to the map, while a candidate below the start leaves
    // its entry as it was.
    const s64 start = s64(s32(m_dwPartitionStart[j]));
    s64 l = s64(m_dev_blocks) - 1, c = l;
    u32 stored = 0;
    while (stored < kTableLogical && l >= start) {
        while (c >= 0 && IsListedBad(s, u32(c)))
            --c;
        if (c < start) {
            FailTableBlock(s, j);
        } else {
            m_dwBlockMap[s][l] = u32(c);
            if (c != l)
                ose::dbgprintf("Mapped socket: %d  BB/PP-table %d blocks to: %d \n", HostSocket(s), int(l),
                               int(c));
            if (l - c > 4)
                FailTableBlock(s, j);
        }
        // Both numbers step down together, so no physical block is used twice, and a failed
        // logical block still counts as handled.
        ++stored;
        --l;
        --c;
    }
    // A partition with fewer than four blocks ends the loop early and fails here.
    if (stored < kTableLogical)
        FailTableBlock(s, j);
}

// The maps are left alone when the base call reports a failure.
int BBMgr_GMPF_NFC_IMX25_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0)
        MapBlocks();
    return result;
}

void BBMgr_GMPF_NFC_IMX25_BBT::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (logBlk > m_dev_blocks - 1) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile, "Wrong Block # Passed In");
        return;
    }
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

// The caller must pass a page filled with 0xFF: the code check expects an erased chunk, and the
// entries are made by clearing bits alone.
void BBMgr_GMPF_NFC_IMX25_BBT::BuildTablePage(int s, u32 blk, u8* page) {
    std::memcpy(page + 512, blk == m_dev_blocks - 1 ? kMainTemplate : kMirrorTemplate, 16);
    // The code against the known parity of the erased chunk with this descriptor.
    const u8 saved = page[kChunkParityOffset];
    // The known parity was taken with 0xFF in its own first byte, so that byte is blanked for the
    // calculation and put back before the nine bytes are compared. A mismatch raises an exception
    // and leaves the page without entries.
    page[kChunkParityOffset] = 0xFF;
    u8 ecc[kParityBytes];
    ComputeNFC_ECC_IMX25(page, ecc, 0);
    page[kChunkParityOffset] = saved;
    for (u32 q = 0; q < kParityBytes; ++q) {
        if (ecc[q] == page[kChunkParityOffset + q])
            continue;
        std::snprintf(m_szMsg, sizeof m_szMsg, "BB-TABLE ECC Calculation Error! %X %X %X ",
                      unsigned(kChunkParityOffset + q), unsigned(page[kChunkParityOffset + q]),
                      unsigned(ecc[q]));
        m_prog_api_p->EventLogPost(m_szMsg);
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile,
                                     "Bbt0 Signature has wrong ECC value.");
        return;
    }
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        if (b >= m_dev_blocks)
            continue;
        // Two set bits mean good and two cleared bits mean bad. Block 6 belongs to table byte 1,
        // bits 4 and 5, so 0xFF becomes 0xCF. TableBytePos turns the table byte into a page
        // position, since the entries share the chunks with other bytes.
        const u32 at = NfcTablePages::TableBytePos(NFC_LAYOUT_CHUNKS, b / 4);
        page[at] &= u8(~(3u << (2 * (b % 4))));
        ose::dbgprintf("skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n", unsigned(HostSocket(s)),
                       unsigned(m_dev_blocks - blk), int(b), unsigned(at), unsigned(page[at]),
                       unsigned(b % 4));
    }
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, m_page_sz_bytes);
    // The parity comes last, because the entries and the byte exchange both change what it covers.
    // It replaces the descriptor's erased-chunk parity. The second chunk gets its own when the
    // table needs more than 512 bytes: 2048 blocks need exactly 512 and stay in the first, 4096
    // need 1024.
    ComputeNFC_ECC_IMX25(page, page + kChunkParityOffset, 0);
    if (m_dev_blocks / 4 > 512)
        ComputeNFC_ECC_IMX25(page, page + kChunkBytes + kChunkParityOffset, int(kChunkBytes));
}

// Blocks below the last two keep the image data from the base call. For the last two, the socket
// buffers are refilled with 0xFF at each call, which clears the previous table and gives
// BuildTablePage its erased page. Pages after page 0 go out as these blank buffers in shared mode.
// On page 0 an inactive socket keeps its blank page.
void BBMgr_GMPF_NFC_IMX25_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                           ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (blk < m_dev_blocks - 2)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_pbPageBuf[s], 0xFF, m_page_sz_bytes);
        data[s] = m_pbPageBuf[s];
    }
    if (page != 0)
        return;
    ose::dbgprintf("PageDataGet Blk:%d P:%d S:%d\n", int(blk), int(page), int(m_page_sz_bytes));
    mode = DATA_MODE_PER_DUT;
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (active & (1u << s))
            BuildTablePage(s, blk, m_pbPageBuf[s]);
    ose::dbgprintf("Added BB-TABLE in image.bin %d %d %x %x\n", int(blk), int(page), unsigned(data[0][512]),
                   unsigned(data[0][513]));
}

int BBMgr_GMPF_NFC_IMX25_BBT::BB_InitialHandleBBMark() {
    StartTableRead(*this);
    // The sockets' tables are looked for afresh at every scan: a socket that had one
    // before may now hold a fresh device, which must fail as mixed.
    for (u32& b : m_dwBbtBlock)
        b = 0;
    return 1;
}

int BBMgr_GMPF_NFC_IMX25_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    // The values are matched to the fields of NfcReadRules by position, so a field added or moved
    // there shifts their meaning here.
    static const NfcReadRules rules{
        NFC_LAYOUT_CHUNKS,
        false,
        false,
        NFC_OWN_ENTRY_SELECT_READ_BLOCK,
        "BB-Signature found in device: %d  block: %d  index: %d",
        ErrorSite{__LINE__, kFile},
        0,
        "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
        false,
        true};
    // No debug level of its own: the debug-output lines always.
    return AnalyzeTablePage(*this, rules, i, data, 2);
}
