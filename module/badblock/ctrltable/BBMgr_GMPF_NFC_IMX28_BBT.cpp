#include "BBMgr_GMPF_NFC_IMX28_BBT.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "badblock/partition/QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/Imx28BootCodes.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_GMPF_NFC_IMX28_BBT.cpp";

const u8 kDbbtFingerprint[4] = {0x44, 0x42, 0x42, 0x54}; // "DBBT"
constexpr u32 kFingerprintAt = 14, kHeaderCountAt = 22, kHeaderPagesAt = 26, kHeaderSumAt = 10;
constexpr u32 kTableCountAt = 14, kTableEntriesAt = 18;
constexpr u32 kFcbSumAt = 12, kFcbFirst = 16, kFcbBytes = 508, kFcbParityAt = 524, kFcbParityBytes = 512;
constexpr u32 kFcbPageBytes = kFcbParityAt + kFcbParityBytes;
constexpr u32 kHeaderPage = 0, kTablePage = 4;
// Parity bytes 0-2 and 10-12 of the last piece of a DBBT page whose last piece is all
// zeros but for the first spare byte: the form of the targets' DBBT pages, which checks
// the code before any page is written with it.
const u8 kKnownParity[13] = {0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7, 0xBD, 0x28, 0x20, 0x22, 0x28, 0x92};
const u32 kKnownParityChecked[6] = {0, 1, 2, 10, 11, 12};

bool HasFingerprint(const u8* page) {
    return std::memcmp(page + kFingerprintAt, kDbbtFingerprint, 4) == 0;
}

} // namespace

BB_SCHEME_FILE(BBMgr_GMPF_NFC_IMX28_BBT_Register, "Generic MPF NFC IMX28 BBT", 281, kFile,
               BBMgr_GMPF_NFC_IMX28_BBT::Construct)

BadBlockMgr* BBMgr_GMPF_NFC_IMX28_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX28_BBT>(p);
}

BBMgr_GMPF_NFC_IMX28_BBT::~BBMgr_GMPF_NFC_IMX28_BBT() {
    FlashProgAPI* api = m_prog_api_p;
    ReleasePartitionMemory(api);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u8** p : {&m_pSocketPage[s], &m_pDbbtHeaderPage[s], &m_pDbbtTablePage[s]})
            if (*p) {
                api->Free(*p);
                *p = nullptr;
            }
    for (u8** p : {&m_pImageDbbtPage, &m_pBadBlockMap})
        if (*p) {
            api->Free(*p);
            *p = nullptr;
        }
    // The encoder keeps no host memory (its tables are the code library's): no encoder
    // array is returned, only the always-set bit 6.
    std::snprintf(m_szMsg, sizeof m_szMsg, "IMX28 dtor %x", 0x40u);
    Post();
}

void BBMgr_GMPF_NFC_IMX28_BBT::Post() {
    m_prog_api_p->EventLogPost(m_szMsg);
}

void BBMgr_GMPF_NFC_IMX28_BBT::Refuse(u16 line, const char* msg) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, msg);
}

void BBMgr_GMPF_NFC_IMX28_BBT::Initialize() {
    ReadParameters();
    ReadSignature();
    std::snprintf(
        m_szMsg, sizeof m_szMsg, "BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d",
        __DATE__, __TIME__, int(m_dwFwStartBlock), unsigned(m_dwFcbCopies), unsigned(m_dwDbbtCopies),
        unsigned(m_dwDbbtCreate), int(m_dwChipIdProgramming), int(m_dwChipIdSector), int(m_dwDebugLevel));
    Post();
    BadBlockMgr::Initialize();
    // The DBBT pages carry every piece of the code: a page too short for the layout would
    // have its parity written past it.
    if (m_dwDbbtCreate &&
        (m_page_sz_bytes / kImx28PieceBytes == 0 ||
         kImx28MetaBytes + kImx28PieceStride * (m_page_sz_bytes / kImx28PieceBytes) > m_page_sz_bytes ||
         m_page_size >= m_page_sz_bytes)) {
        Refuse(__LINE__, "Page size is too small for the DBBT page.");
        return;
    }
    TakeBuffers();
    LoadImageDbbtPage();
    if (!m_pBadBlockMap) {
        m_pBadBlockMap = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
        if (!m_pBadBlockMap)
            return Refuse(__LINE__, "Malloc is not successful.");
        std::memset(m_pBadBlockMap, 0, m_dev_blocks);
    }
    ReadPartitions();
    // A chip-ID block beyond the device is never reached: asking the host to select it
    // would name a block its map does not have.
    if (m_dwChipIdProgramming && m_dwChipIdSector < m_dev_blocks) {
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwChipIdSector, true);
        std::snprintf(m_szMsg, sizeof m_szMsg, "iMX28 - Enabled CHIP_ID Block: %d", int(m_dwChipIdSector));
        Post();
    }
    m_prog_api_p->SectorSelectCommit();
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
    if (!m_pwSpecialBBmark)
        m_pwSpecialBBmark = QmpMarkDescriptor::BuildTable(*this, ErrorSite{__LINE__, kFile});
}

void BBMgr_GMPF_NFC_IMX28_BBT::ReadParameters() {
    FlashProgAPI* api = m_prog_api_p;
    m_dwDebugLevel = 1;
    m_dwFwStartBlock = 8;
    m_dwDbbtCreate = 0;
    m_dwFcbCopies = 4;
    m_dwDbbtCopies = 4;
    m_dwDbbtLastPartition = 0;
    m_dwChipIdProgramming = 0;
    m_dwChipIdSector = 4096;
    api->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
    api->SFValueGet("iMX FW Starting Block #", &m_dwFwStartBlock);
    api->SFValueGet("iMX DBBT Create?", &m_dwDbbtCreate);
    api->SFValueGet("iMX FCB Copies", &m_dwFcbCopies);
    api->SFValueGet("iMX DBBT Copies (if enabled)", &m_dwDbbtCopies);
    api->SFValueGet("iMX DBBT last partition included in DBBT", &m_dwDbbtLastPartition);
    api->SFValueGet("ChipID-Programming", &m_dwChipIdProgramming);
    api->SFValueGet("ChipID-Sector", &m_dwChipIdSector);
}

// The host's text stays the host's: only copied, never handed back, and never read past
// its end (a shorter text leaves the rest of the signature 0xFF).
void BBMgr_GMPF_NFC_IMX28_BBT::ReadSignature() {
    std::memset(m_byChipIdSignature, 0xFF, sizeof m_byChipIdSignature);
    char* text = nullptr;
    if (!m_prog_api_p->SFStringGet("SIGNATURE", &text) || !text)
        return;
    for (u32 k = 0; k < sizeof m_byChipIdSignature && text[k] != '\0'; ++k)
        m_byChipIdSignature[k] = u8(text[k]);
    if (m_byChipIdSignature[0] != 0xFF) {
        const u8* g = m_byChipIdSignature;
        std::snprintf(m_szMsg, sizeof m_szMsg, "BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x",
                      int(m_dwChipIdSector), unsigned(g[0]), unsigned(g[1]), unsigned(g[2]), unsigned(g[30]));
        Post();
    }
    if (m_dwChipIdProgramming)
        m_dwChipIdProgramming = 2;
}

void BBMgr_GMPF_NFC_IMX28_BBT::TakeBuffers() {
    FlashProgAPI* api = m_prog_api_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u8** p : {&m_pSocketPage[s], &m_pDbbtHeaderPage[s], &m_pDbbtTablePage[s]}) {
            if (*p)
                continue;
            *p = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
            if (!*p)
                return Refuse(__LINE__, "Malloc is not successful.");
            std::memset(*p, 0xFF, m_page_sz_bytes);
        }
    if (!m_pImageDbbtPage) {
        m_pImageDbbtPage = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
        if (!m_pImageDbbtPage)
            return Refuse(__LINE__, "Malloc is not successful.");
        std::memset(m_pImageDbbtPage, 0, m_page_sz_bytes);
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::LoadImageDbbtPage() {
    if (!m_dwDbbtCreate || !m_pImageDbbtPage)
        return;
    const u64 offset = u64(m_dwFcbCopies) * m_blk_sz_pages * m_full_page_sz_bytes;
    const u32 bytes = m_full_page_sz_bytes < m_page_sz_bytes ? m_full_page_sz_bytes : m_page_sz_bytes;
    ose::dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::Initialize: loading %d bytes from offset %08X\n", int(bytes),
                   unsigned(offset));
    u8* dest = m_pImageDbbtPage;
    if (offset > 0xFFFFFFFFu || m_prog_api_p->ImageBufGet(u32(offset), &dest, bytes) < bytes)
        return Refuse(__LINE__, "ImageBufGet failed");
    if (dest != m_pImageDbbtPage)
        std::memmove(m_pImageDbbtPage, dest, bytes);
    if (!HasFingerprint(m_pImageDbbtPage))
        return Refuse(__LINE__, "Image: DBBT signature incorrect");
}

void BBMgr_GMPF_NFC_IMX28_BBT::FailPartition(u16 line, const char* format, u32 n, u32 c, u32 d,
                                             const char* msg) {
    std::snprintf(m_szMsg, sizeof m_szMsg, format, unsigned(n), int(m_dev_blocks), int(c), int(d));
    Post();
    Refuse(line, msg);
}

void BBMgr_GMPF_NFC_IMX28_BBT::ReadPartitions() {
    for (u32 n = 0; n < kPartitions; ++n) {
        m_pszPartitionStartName[n] = Partitions::QmpName(n, Partitions::START);
        m_pszPartitionEndName[n] = Partitions::QmpName(n, Partitions::END);
        m_pszPartitionLengthName[n] = Partitions::QmpName(n, Partitions::LENGTH);
    }
    for (u32 n = 0; n < kPartitions; ++n) {
        SFValueGetPrivate(m_pszPartitionStartName[n], &m_dwPartitionStart[n], __LINE__, kFile);
        SFValueGetPrivate(m_pszPartitionEndName[n], &m_dwPartitionEnd[n], __LINE__, kFile);
        SFValueGetPrivate(m_pszPartitionLengthName[n], &m_dwPartitionLength[n], __LINE__, kFile);
        const u32 start = m_dwPartitionStart[n], end = m_dwPartitionEnd[n], length = m_dwPartitionLength[n];
        m_dwPartitionSize[n] = end - start + 1;
        if (end == PartitionTable::kUnused)
            continue;
        if (end > m_dev_blocks)
            return FailPartition(
                __LINE__, "Partition Table Error: Partition End Address exceeds device size %x  %d %d ", n,
                end, 0, "Partition End Address exceeds device size.");
        if (end < start)
            return FailPartition(
                __LINE__, "Partition Table Error: Partition Start address exceeds end address %x  %d %d %d",
                n, start, end, "Partition Start address exceeds end address.");
        if (m_dwPartitionSize[n] < length)
            return FailPartition(
                __LINE__, "Partition Table Error: Partition length exceeds partition size %x  %d %d %d", n,
                start, end, "Partition length exceeds partition size.");
        if (n > 0 && m_dwPartitionEnd[n - 1] >= start)
            return Refuse(__LINE__, "Partition overlap.");
    }
    m_dwNumPartitions = 0;
    for (u32 n = 0; n < kPartitions; ++n)
        if (IsPartitionUsed(n))
            m_dwNumPartitions = n + 1;
    m_dwDbbtLastBlock = 0;
    if (m_dwDbbtLastPartition != 0) {
        // The parameter counts partitions from 1: past 16 it would name no partition.
        if (m_dwDbbtLastPartition > kPartitions)
            return Refuse(__LINE__, "Invalid setting for \"iMX DBBT last partition included in DBBT\"");
        m_dwDbbtLastBlock = m_dwPartitionEnd[m_dwDbbtLastPartition - 1];
    }
}

int BBMgr_GMPF_NFC_IMX28_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    MapBlocks();
    CreateDBBTPage();
    PostPartitionLines(*this, m_dwNumPartitions);
    PrintMappedBlocks();
    return 0;
}

void BBMgr_GMPF_NFC_IMX28_BBT::MapBlocks() {
    m_programming = false;
    m_once = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map)
            continue;
        for (u32 k = 0; k < m_dev_blocks; ++k)
            map[k] = k;
        for (u32 j = 0; j < m_dwNumPartitions; ++j)
            m_dwPartitionBadBlks[s][j] = 0;
        for (u32 j = 0; j < m_dwNumPartitions; ++j) {
            if (!IsPartitionUsed(j))
                continue;
            const u32 start = m_dwPartitionStart[j], end = m_dwPartitionEnd[j];
            const u32 count = PartitionWalk::CountBadBlocks(*this, s, start, end);
            m_dwPartitionBadBlks[s][j] = count;
            // The boot ROM's partitions keep their bad blocks: one good block is enough.
            const bool inPlace = j == 0 || (j == 1 && m_dwDbbtCreate);
            if (inPlace ? count >= m_dwPartitionSize[j]
                        : count > m_dwPartitionSize[j] - m_dwPartitionLength[j])
                PartitionWalk::ReportShort(*this, s, j,
                                           inPlace ? "Not enough good blocks in partition %d on DUT%d \n"
                                                   : "Not enough blocks in partition %d on DUT%d \n");
            if (!PartitionWalk::Mappable(*this, start, end, ErrorSite{__LINE__, kFile}))
                return;
            if (!inPlace) {
                PartitionWalk::MapPartition(*this, s, start, end, 0, map);
                // Bad blocks push the walk's last blocks past End, onto blocks that keep
                // their own image block (outside the partitions, or the next partition):
                // two logical blocks on one would lose one. Those stay unplaced.
                for (u32 l = start; l <= end; ++l)
                    if (map[l] > end && map[l] < m_dev_blocks)
                        map[l] = BlockMap::kUnmapped;
                continue;
            }
            if (!m_dwDebugLevel)
                continue;
            const u32 listed = ListedBadBlocks(s);
            for (u32 e = 0; e < listed; ++e) {
                const u32 b = m_blk_bad_tbl[s][e].blk_num;
                if (b < start || b > end)
                    continue;
                std::snprintf(m_szMsg, sizeof m_szMsg,
                              "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
                              HostSocket(s), int(j), int(e), int(b), int(b), int(end));
                Post();
            }
        }
    }
}

u32 BBMgr_GMPF_NFC_IMX28_BBT::DbbtCount(int s) const {
    const u32 listed = ListedBadBlocks(s);
    if (m_dwDbbtLastPartition == 0)
        return listed;
    u32 n = 0;
    while (n < listed && m_blk_bad_tbl[s][n].blk_num <= m_dwDbbtLastBlock)
        ++n;
    return n;
}

void BBMgr_GMPF_NFC_IMX28_BBT::ComputeCheckSum_IMX28(const u8* page, u8* out, u32 first, u32 count) {
    const u32 sum = Imx28CheckSum(page, first, count);
    StoreLE32(out, sum);
    if (m_dwDebugLevel > 1) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "CheckSum32 : %4x %2x %2x %2x %2x ", unsigned(sum),
                      unsigned(out[0]), unsigned(out[1]), unsigned(out[2]), unsigned(out[3]));
        Post();
    }
    if (m_dwDebugLevel > 2) {
        for (u32 i = 0; i + 16 <= count; i += 16) {
            const u8* b = page + first + i;
            std::snprintf(m_szMsg, sizeof m_szMsg,
                          "Partity : %4x %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x",
                          unsigned(first + i), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
                          b[10], b[11], b[12], b[13], b[14], b[15]);
            Post();
        }
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() {
    if (!m_dwDbbtCreate || !m_pImageDbbtPage)
        return;
    const u32 started = LM_Phapi::ClockMS();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pDbbtHeaderPage[s] || !m_pDbbtTablePage[s])
            continue;
        const u32 count = DbbtCount(s);
        // Entry 126 would lie on the first piece's parity: such a table cannot be written.
        if (count > kMaxDbbtEntries) {
            std::snprintf(m_szMsg, sizeof m_szMsg, "DBBT table too long on DUT%d \n", HostSocket(s));
            Post();
            m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            std::memset(m_pDbbtHeaderPage[s], 0xFF, m_page_sz_bytes);
            std::memset(m_pDbbtTablePage[s], 0xFF, m_page_sz_bytes);
            continue;
        }
        BuildSocketPages(s, count);
    }
    ose::dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() took %04d ms\n",
                   int(LM_Phapi::ClockMS() - started));
}

void BBMgr_GMPF_NFC_IMX28_BBT::BuildSocketPages(int s, u32 count) {
    const u32 bytes = m_page_sz_bytes;
    const u32 last = bytes / kImx28PieceBytes - 1;
    const u32 lastParity = kImx28MetaBytes + kImx28PieceStride * last + kImx28PieceBytes;
    u8* header = m_pDbbtHeaderPage[s];
    std::memcpy(header, m_pImageDbbtPage, bytes);
    if (!HasFingerprint(header)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile, "DBBT->ECC Signature error!");
        return;
    }
    StoreLE32(header + kHeaderCountAt, count);
    StoreLE32(header + kHeaderPagesAt, count * 4 / 2048 + 1);
    ComputeCheckSum_IMX28(header, header + kHeaderSumAt, 14, 508);
    Imx28PageParity(header, bytes);
    const u8* p = header + lastParity;
    if (!m_once) {
        m_once = true;
        const u8* c = header + kHeaderSumAt;
        std::snprintf(
            m_szMsg, sizeof m_szMsg,
            "DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 0,
            c[0], c[1], c[2], c[3], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
            p[12]);
        Post();
    }
    for (u32 k : kKnownParityChecked)
        if (p[k] != kKnownParity[k]) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile,
                                         "DBBT->ECC Generation error!");
            return;
        }

    u8* table = m_pDbbtTablePage[s];
    std::memset(table, 0x00, bytes);
    std::memset(table + 1, 0xFF, 9);
    StoreLE32(table + kTableCountAt, count);
    for (u32 i = 0; i < count; ++i)
        StoreLE32(table + kTableEntriesAt + 4 * i, m_blk_bad_tbl[s][i].blk_num);
    table[m_page_size] = 0xFF;
    Imx28PageParity(table, bytes);
    if (m_dev_word_size == 2) {
        TableSlotCopy::SwapEndianBuff(header, bytes);
        TableSlotCopy::SwapEndianBuff(table, bytes);
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::PrintMappedBlocks() {
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
        if (!m_dwBlockMap[s])
            continue;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            const u32 to = b < m_dev_blocks ? m_dwBlockMap[s][b] : BlockMap::kUnmapped;
            if (to != b)
                std::snprintf(m_szMsg, sizeof m_szMsg, "SKT:%d, Blocks mapped %d --> %d", HostSocket(s),
                              int(b), int(to));
            else if (m_dwDebugLevel >= 2)
                std::snprintf(m_szMsg, sizeof m_szMsg, "SKT:%d, Blocks mapped %d --> Not used", HostSocket(s),
                              int(b));
            else
                continue;
            Post();
        }
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (logBlk > m_dev_blocks - 1) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile, "Wrong Block # Passed In");
        return;
    }
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

bool BBMgr_GMPF_NFC_IMX28_BBT::CheckFcb(u32 blk, u32 page, const u8* data) {
    if (!data || m_page_sz_bytes < kFcbPageBytes)
        return true;
    u8 sum[4];
    ComputeCheckSum_IMX28(data, sum, kFcbFirst, kFcbBytes);
    if (std::memcmp(sum, data + kFcbSumAt, 4) != 0)
        return true;
    m_programming = true;
    std::snprintf(m_szMsg, sizeof m_szMsg,
                  "FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.", int(blk),
                  int(page), unsigned(m_page_sz_bytes), sum[0], sum[1], sum[2], sum[3]);
    Post();
    for (u32 i = 0; i < kFcbParityBytes; ++i) {
        const u8 want = Imx28FcbParity(data[kFcbSumAt + i]);
        const u8 have = data[kFcbParityAt + i];
        if (have == want)
            continue;
        std::snprintf(m_szMsg, sizeof m_szMsg, "FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!",
                      int(blk), int(page), unsigned(m_page_sz_bytes), unsigned(have), unsigned(want));
        Post();
        m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile, "FCB ECC error in Image!");
        return false;
    }
    std::snprintf(m_szMsg, sizeof m_szMsg,
                  "FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.", int(blk), int(page),
                  unsigned(m_page_sz_bytes));
    Post();
    return true;
}

void BBMgr_GMPF_NFC_IMX28_BBT::BuildChipIdPage(int s, const u8* host) {
    u8* page = m_pSocketPage[s];
    std::memcpy(page, host, m_page_sz_bytes);
    if (m_byChipIdSignature[0] != 0xFF || m_byChipIdSignature[1] != 0xFF)
        std::memcpy(page, m_byChipIdSignature, sizeof m_byChipIdSignature);
    bool blank = true;
    for (u32 i = 0; i < 32; ++i)
        blank = blank && page[i] == 0xFF;
    if (!blank) {
        std::memmove(page + 10, page, 32);
        std::memset(page, 0xFF, 10);
        Imx28PageParity(page, m_page_sz_bytes);
    }
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, m_page_sz_bytes);
}

void BBMgr_GMPF_NFC_IMX28_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                           ImagePageInfo& window) {
    mode = DATA_MODE_SHARED;
    if (blk == m_dwChipIdSector) {
        // The chip-ID page is the host's page as it stands, one page in a window of one.
        const u64 windowBytes = u64(window.end_data_p - window.beg_data_p) + 1;
        if (window.end_data_p < window.beg_data_p || windowBytes > m_page_sz_bytes) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                         "assert failed: img_page_sz <= m_page_sz_bytes");
            return;
        }
        if (window.num_sectors != 1) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                         "assert failed: img_page_info.num_sectors == 1");
            return;
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = window.beg_data_p;
    } else {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    }

    if (blk < m_dwFwStartBlock) {
        if (blk < m_dwFcbCopies) {
            if (blk == 0 && page == 0 && !CheckFcb(blk, page, data[0]))
                return;
        } else if (m_dwDbbtCreate && (page == kHeaderPage || page == kTablePage)) {
            mode = DATA_MODE_PER_DUT;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                data[s] = page == kHeaderPage ? m_pDbbtHeaderPage[s] : m_pDbbtTablePage[s];
        }
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!IsListedBad(s, blk))
                continue;
            mode = DATA_MODE_PER_DUT;
            data[s] = nullptr;
            if (m_dwDebugLevel && page == 0) {
                std::snprintf(m_szMsg, sizeof m_szMsg, "PageDataGet-Device bad block igored DUT %x block: %x",
                              unsigned(HostSocket(s)), unsigned(blk));
                Post();
            }
        }
    }

    if (blk == m_dwChipIdSector && page == 0 && m_programming && m_dwChipIdProgramming) {
        const u16 active = ::ActiveDUTMaskGet() & 0xFF;
        u8* host = window.beg_data_p;
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(active & (1u << s)) || !m_pSocketPage[s]) {
                data[s] = host;
                continue;
            }
            BuildChipIdPage(s, host);
            data[s] = m_pSocketPage[s];
        }
    }
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_InitialHandleBBMark() {
    m_iDbbtFoundCount = -1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_dwDbbtCount[s] = 0;
        m_dbbtFound[s] = false;
    }
    if (m_pBadBlockMap)
        std::memset(m_pBadBlockMap, 0, m_dev_blocks);
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || i >= kSearchPages)
        return 0;
    page = i % 5;
    blk = 4 + i / 4;
    if (m_dwDebugLevel > 2) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "TableQuery  pI, bchkI, pchkI  %d %d %d", i, blk, page);
        Post();
    }
    return 1;
}

// A header page carries "DBBT" and the socket's count at 22-25; the table is page 4 of a
// DBBT block whose count at 14-17 equals it, its entries 32-bit from byte 18: the pages
// as this scheme writes them.
int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    if (m_dwDebugLevel && i == 0) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X", i,
                      kSearchPages, unsigned(m_page_size));
        Post();
    }
    if (m_dwDebugLevel > 2 && i < 10) {
        std::snprintf(m_szMsg, sizeof m_szMsg, "Searching DBBT pageindex:#%d MaxBlk#:%x Psize:%X", i,
                      unsigned(m_dev_blocks), unsigned(m_page_size));
        Post();
    }
    if (i < 0 || i >= kSearchPages || !data || !m_pBadBlockMap)
        return 0;
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    const bool tablePage = i % 5 == int(kTablePage);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || !data[s] || !m_pSocketPage[s])
            continue;
        u8* page = m_pSocketPage[s];
        TableSlotCopy::Flexmemcpy(*this, page, data[s], 0, 0, ErrorSite{__LINE__, kFile});
        BBMgr_SwapEndian(page, 0, nullptr, 0);
        if (m_dwDebugLevel > 1) {
            std::snprintf(m_szMsg, sizeof m_szMsg,
                          "Dut:%d Indx:%d, p_size:%x Active_dut:%x dut:%x, Adr:%x data: %x %x %x %x",
                          HostSocket(s), i, unsigned(m_page_size), unsigned(active), unsigned(s), 14u,
                          page[14], page[15], page[16], page[17]);
            Post();
        }
        if (!m_dbbtFound[s]) {
            const u32 count = LoadLE32(page + kHeaderCountAt);
            // A count no table page can hold is no header this scheme wrote.
            if (!HasFingerprint(page) || count > kMaxDbbtEntries)
                continue;
            m_dbbtFound[s] = true;
            m_dwDbbtCount[s] = count;
            ++m_iDbbtFoundCount;
            if (m_dwDebugLevel && i < 5) {
                std::snprintf(m_szMsg, sizeof m_szMsg,
                              "DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x",
                              HostSocket(s), i, kHeaderCountAt, unsigned(count));
                Post();
            }
            continue;
        }
        const u32 count = m_dwDbbtCount[s];
        if (m_dwDebugLevel > 1) {
            std::snprintf(
                m_szMsg, sizeof m_szMsg,
                "Searching DBBT table-      Dut %d  indx: %d  count: %x adr:0x0 BB Count: %x %x %x %x ",
                HostSocket(s), i, unsigned(count), page[14], page[15], page[16], page[17]);
            Post();
        }
        if (!tablePage || HasFingerprint(page) || LoadLE32(page + kTableCountAt) != count)
            continue;
        std::snprintf(m_szMsg, sizeof m_szMsg, "DBBT-Table found in Dut: %d  indx: %d  BB Count: %x",
                      HostSocket(s), i, unsigned(count));
        Post();
        for (u32 e = 0; e < count; ++e) {
            const u32 b = LoadLE32(page + kTableEntriesAt + 4 * e);
            if (m_dwDebugLevel > 1) {
                std::snprintf(m_szMsg, sizeof m_szMsg,
                              "  Tables here: DUT:  %x %x BB-cnt %d   BB-Blk#: %d %d",
                              unsigned(HostSocket(s)), unsigned(s), int(count), int(e), int(b));
                Post();
            }
            if (b < m_dev_blocks)
                m_pBadBlockMap[b] = u8(m_pBadBlockMap[b] | (1u << s));
        }
    }
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_GetBadBlockInfo(u8* map) {
    if (!map || m_iDbbtFoundCount == -1 || !m_pBadBlockMap)
        return 0;
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || m_dbbtFound[s])
            continue;
        std::snprintf(m_szMsg, sizeof m_szMsg, "Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x",
                      unsigned(HostSocket(s)), 1u << s, unsigned(m_iDbbtFoundCount));
        Post();
        m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0x4242, 1);
    }
    std::memcpy(map, m_pBadBlockMap, m_dev_blocks);
    return 1;
}
