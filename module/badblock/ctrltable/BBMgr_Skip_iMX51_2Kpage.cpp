/*
 * Skips bad blocks for the image and writes a bad-block table per socket to the last two blocks.
 * Initialize turns the partition settings from bytes into block ranges, edits the program
 * selection and allocates maps and table pages. BadBlocksReadNotify then fills m_dwBlockMap,
 * rebuilds the table pages and reports sockets that cannot carry them. After that
 * BlockNumTranslate answers from the maps and PageDataGet puts the prepared tables in place of the
 * image's data. The maps and m_bbtPages are shared by these steps, so their order has to hold.
 */
#include "BBMgr_Skip_iMX51_2Kpage.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/BootTableCodes.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_Skip_iMX51_2Kpage";
const u8 kMainSig[4] = {0x42, 0x62, 0x74, 0x30};   // "Bbt0"
const u8 kMirrorSig[4] = {0x31, 0x74, 0x62, 0x42}; // "1tbB"
// At two bits a block, 512 bytes describe blocks 0 to 2047.
constexpr u32 kTableBytes = 512;
// The 512 table bytes, the 4 signature bytes, the 0x01 byte and three bytes left at 0xFF; the code
// is stored right behind them.
constexpr u32 kCodedBytes = 520;
const char kNoEnoughMemory[] = "No Enough memory allocated\n";
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_iMX51_2Kpage_Register, "Skip_iMX51_2Kpage", 197, kFile,
               BBMgr_Skip_iMX51_2Kpage::Construct)

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                                 u32 mainWords, u32 spareWords, FlashProgAPI* api,
                                                 u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                                                 u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                                 u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_mainBytes(m_mainarea_sz_bytes), m_spareBytes(m_spare_sz_bytes), m_pageBytes(m_page_sz_bytes),
      m_blockBytes(m_page_sz_bytes * pagesPerBlock), m_dwBlockMap{},
      m_smpPartitionCnt(0), m_smpStart{}, m_smpEnd{}, m_smpLength{}, m_bbtPages(nullptr) {
    // A marker offset given in the settings replaces the one passed to the constructor; otherwise
    // that one stays.
    u32 offset = 0;
    if (m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset))
        m_bbmark_offset = offset;
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
    ose::dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    m_outPages.Release(m_prog_api_p);
    if (m_bbtPages)
        m_prog_api_p->Free(m_bbtPages);
    m_bbtPages = nullptr;
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
}

BadBlockMgr* BBMgr_Skip_iMX51_2Kpage::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_iMX51_2Kpage>(p);
}

// Two pages a socket, mirror first: socket 2 has its mirror page at 8448 and its main page at
// 10560.
u8* BBMgr_Skip_iMX51_2Kpage::TablePage(int socket, bool main) const {
    return m_bbtPages + 2 * kTablePageBytes * u32(socket) + (main ? kTablePageBytes : 0);
}

// Starts from an all-0xFF page, so a block that is not listed reads 11 and a listed one is cleared
// to 00. Block 5 is in byte 1 under the mask 0x0C, which turns 0xFF into 0xF3.
void BBMgr_Skip_iMX51_2Kpage::BuildTablePage(int socket, bool main, bool withEntries) {
    u8* p = TablePage(socket, main);
    std::memset(p, 0xFF, kTablePageBytes);
    std::memcpy(p + kTableBytes, main ? kMainSig : kMirrorSig, 4);
    p[kTableBytes + 4] = 0x01;
    if (withEntries) {
        const u32 listed = ListedBadBlocks(socket);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[socket][e].blk_num;
            // Block 2048 would fall on byte 512, where the signature starts, so entries from there
            // on are left out.
            if (b / 4 < kTableBytes)
                p[b / 4] = u8(p[b / 4] & ~(3u << (2 * (b % 4))));
        }
    }
    // Has to come last: the code is made from the bytes set above, and any later change to them
    // would no longer match it.
    ECC_Skip_iMX51_8BYTE(p, p + kCodedBytes);
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    SFValueGetPrivate("SMP Partition Number", &m_smpPartitionCnt, __LINE__, kFile);
    // The start, end and length arrays have kMaxPartitions entries, so a larger count must not
    // reach the loop.
    if (m_smpPartitionCnt > kMaxPartitions)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "Invalid setting for \"SMP Partition Number\"");
    const u64 blockData = u64(m_blk_sz_pages) * m_mainBytes;
    const u32 usable = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    char name[64];
    for (u32 n = 0; n < m_smpPartitionCnt; ++n) {
        u32 start = 0, end = 0, length = 0;
        std::snprintf(name, sizeof name, "SMP Partition %d Start", int(n + 1));
        SFValueGetPrivate(name, &start, __LINE__, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %d End", int(n + 1));
        SFValueGetPrivate(name, &end, __LINE__, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %d Length", int(n + 1));
        SFValueGetPrivate(name, &length, __LINE__, kFile);
        // Without pages or main bytes there is no block size to divide by.
        if (blockData == 0)
            break;
        // Start rounds down, End is the last byte included, and Length rounds up to whole blocks.
        // With 131072 data bytes a block, start 1048576, end 2097151 and length 300000 give first
        // 8, endBlocks 16 and toProgram 3: blocks 8 to 10 are programmed and 11 to 15 are not. The
        // 64-bit sum keeps an End of 0xFFFFFFFF from wrapping to 0.
        const u64 first = start / blockData;
        const u64 endBlocks = (u64(end) + 1) / blockData; // the last block + 1
        const u64 toProgram = (u64(length) + blockData - 1) / blockData;
        // A programmed block at or past the reserve has no physical block on a socket with
        // the most bad blocks accepted.
        if (endBlocks > m_dev_blocks || (toProgram != 0 && first + toProgram > usable))
            return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                                "Partition End Address exceeds device size.");
        m_smpStart[n] = u32(first);
        m_smpEnd[n] = u32(endBlocks) - 1; // all ones for an End inside block 0
        m_smpLength[n] = u32(toProgram);
    }
    if (m_mainBytes != 2048) {
        ose::dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
    }
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});

    // Ends up as the end of the partition handled last. With no partitions it stays 0, and
    // everything below the two table blocks is deselected.
    u32 rangeEnd = 0;
    for (u32 n = 0; n < m_smpPartitionCnt; ++n) {
        const u32 first = m_smpStart[n], selectedEnd = first + m_smpLength[n];
        // An all-ones end wraps back to 0 here, so the deselecting loop does not run for that
        // partition.
        const u32 endBlocks = m_smpEnd[n] + 1;
        for (u32 b = first; b < selectedEnd && b < m_dev_blocks; ++b)
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
        for (u32 b = selectedEnd; b < endBlocks && b < m_dev_blocks; ++b)
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
        rangeEnd = endBlocks > selectedEnd ? endBlocks : selectedEnd;
    }
    for (u32 b = rangeEnd; b + 2 < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    // On a device with fewer than two blocks the subtraction would wrap.
    if (m_dev_blocks >= 2) {
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 2, true);
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 1, true);
    }
    m_prog_api_p->SectorSelectCommit();

    if (!m_bbtPages) {
        m_bbtPages = static_cast<u8*>(m_prog_api_p->Malloc(2 * kTablePageBytes * MAX_SOCKET_NUM));
        if (!m_bbtPages)
            return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                                "Malloc is not successful.");
    }
    // Gives the pages valid content without entries until BadBlocksReadNotify knows the bad
    // blocks.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BuildTablePage(s, false, false);
        BuildTablePage(s, true, false);
    }
    m_outPages.AllocateFromHost(m_prog_api_p, m_pageBytes, ErrorSite{__LINE__, kFile}, kNoEnoughMemory);
}

// The table blocks are the last two of every socket; a socket that cannot keep them, or
// whose data would land on them, is failed before anything is programmed.
int BBMgr_Skip_iMX51_2Kpage::CheckTableBlocks() {
    int stop = 0;
    char line[96];
    const u32 dataBlocks = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int skt = int(SocketNumChange(u32(s) + 1));
        line[0] = 0;
        for (u32 t = m_dev_blocks - 2; t < m_dev_blocks && !line[0]; ++t)
            if (IsListedBad(s, t))
                std::snprintf(line, sizeof line, "BBT block %d is bad on SKT %d \n", int(t), skt);
        for (u32 l = 0; l < dataBlocks && !line[0]; ++l) {
            const u32 phys = m_dwBlockMap[s][l];
            // Of 1024 blocks, 1022 and 1023 count as table blocks; the upper bound drops map
            // entries that name no block of the device. A logical block that is not selected for
            // programming cannot overwrite a table, so it is no conflict.
            if (phys + 2 >= m_dev_blocks && phys < m_dev_blocks &&
                m_prog_api_p->SectorSelectGet(SELECT_MAP_PROGRAM, l))
                std::snprintf(line, sizeof line, "Data block %d overlaps BBT block %d on SKT %d \n", int(l),
                              int(phys), skt);
        }
        if (!line[0])
            continue;
        m_prog_api_p->EventLogPost(line);
        // A return of 0 makes the whole step report a stop, but the remaining sockets are still
        // checked and logged.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
            stop = 1;
    }
    return stop;
}

int BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    const u32 dataBlocks = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_dwBlockMap[s])
            BlockMap::Clear(m_dwBlockMap[s], m_dev_blocks);
    for (u32 l = 0; l < dataBlocks; ++l) {
        u32 phys[4];
        // Calls the base class's walk from block 0 directly, because the two-argument override
        // reads the very map being filled here.
        BBMgr_Skip::BlockNumTranslate(l, phys, 0);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (m_dwBlockMap[s])
                m_dwBlockMap[s][l] = phys[s];
    }
    // The table blocks stay in place (the boot ROM looks there).
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 t = m_dev_blocks - 2; t < m_dev_blocks && m_dwBlockMap[s]; ++t)
            m_dwBlockMap[s][t] = t;
    for (int s = 0; s < MAX_SOCKET_NUM && m_bbtPages; ++s) {
        BuildTablePage(s, false, true);
        BuildTablePage(s, true, true);
    }
    return CheckTableBlocks();
}

// Answers from the maps alone, so the result is meaningful only after BadBlocksReadNotify has
// filled them.
void BBMgr_Skip_iMX51_2Kpage::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                          ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (page != 0 || blk + 2 < m_dev_blocks || !m_bbtPages || !m_outPages.Page(0))
        return;
    // The last block takes the main table and the one before it the mirror.
    const bool main = blk == m_dev_blocks - 1;
    // Whole device pages: the table's 2112 bytes, the rest of the page erased.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* out = m_outPages.Page(s);
        std::memset(out, 0xFF, m_pageBytes);
        // A 2112-byte page is filled completely; on a 2176-byte page the last 64 bytes keep the
        // 0xFF set above.
        std::memcpy(out, TablePage(s, main), m_pageBytes < kTablePageBytes ? m_pageBytes : kTablePageBytes);
    }
    m_outPages.Hand(0x0F, mode, data);
}
