/*
 * Turns each socket's bad-block list into a logical-to-physical block map and a table page to be
 * programmed, for a device cut into host-defined partitions. Initialize allocates the per-socket
 * buffers, checks the device and reads the partition records the rest depends on. The page-check
 * methods collect bad blocks in one byte per block, one bit per socket. BadBlocksReadNotify then
 * builds the replacement pool, the maps and the table pages in that order, since both later steps
 * take blocks from the pool. BlockNumTranslate answers from the maps, and PageDataGet hands out
 * the table pages.
 */
#include "badblock/reserved/BBMgr_MP_BBT_with_12BitECC.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MP_BBT_with_12BitECC";
constexpr u32 kPageWords = 2048, kSpareWords = 128, kMaxBlocks = 4096;
constexpr u32 kMarkPos1 = 512, kMarkPos2 = 513;
// Compare masks: a set bit leaves that bit of the word out of the compare.
constexpr u16 kIgnoreWord = 0xFFFF, kLowByte = 0xFF00;
// Four sectors of 538 bytes take 2152 of the page's 2048 + 128 = 2176. The 2048 table bytes hold
// 256 entries; the largest accepted device, 4096 blocks, needs 4096 * 5 / 100 = 204.
constexpr u32 kTableBytes = 2048, kSectorData = 512, kSectorStride = 538;
constexpr u32 kEntryBytes = 8;
// Records are indexed from 0 while the host numbers partitions from 1, so index 2 is its partition
// 3.
constexpr u32 kSkipArea = 2, kReplacementArea = 3; // record indices
constexpr u32 kNotInUse = 0xFFFFFFFF;
const char kPartitionCount[] = "MP BBT Totoal Partition:";

// The skip area keeps these logical blocks and the next one on adjacent good blocks.
bool StartsPair(u32 k) {
    // The second block of a pair needs no test of its own: the search for the first has already
    // found its neighbour good.
    return k == 7 || k == 9 || k == 11 || k == 13;
}

} // namespace

BB_SCHEME_FILE(BBMgr_MP_BBT_with_12BitECC_Register, "MP BBT with 12BitECC", 302, kFile,
               BBMgr_MP_BBT_with_12BitECC::Construct)

BBMgr_MP_BBT_with_12BitECC::BBMgr_MP_BBT_with_12BitECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                       u32 maxBad, u32 mainWords, u32 spareWords,
                                                       FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                       u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_MP_BBT_with_12BitECC: Ctor\n");
}

BBMgr_MP_BBT_with_12BitECC::~BBMgr_MP_BBT_with_12BitECC() {
    ose::dbgprintf("BBMgr_MP_BBT_with_12BitECC: dtor\n");
    // These two come from the kernel heap, the page and pool buffers below from the programming
    // API's allocator; each goes back where it came from.
    ose::heap_free(m_pBBInfo);
    ose::heap_free(m_part_p);
    m_pBBInfo = nullptr;
    m_part_p = nullptr;
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bBBTPageBuff[s])
            m_prog_api_p->Free(m_bBBTPageBuff[s]);
        if (m_BB_RP_Table[s])
            m_prog_api_p->Free(m_BB_RP_Table[s]);
        m_bBBTPageBuff[s] = nullptr;
        m_BB_RP_Table[s] = nullptr;
    }
}

BadBlockMgr* BBMgr_MP_BBT_with_12BitECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MP_BBT_with_12BitECC>(p);
}

// With 1024 blocks, 1024 * 5 / 100 = 51 are held back and 973 remain. Computed from the device
// size, so it does not depend on Initialize having set m_dwRPBlocks.
u32 BBMgr_MP_BBT_with_12BitECC::NumBlocksProgGet() {
    return m_dev_blocks - m_dev_blocks * 5 / 100;
}

void BBMgr_MP_BBT_with_12BitECC::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    const u32 D = m_dev_blocks;
    m_dwRPBlocks = D * 5 / 100;
    m_dwBBInfoBytes = D;
    if (!m_pBBInfo)
        m_pBBInfo = static_cast<u8*>(ose::heap_alloc(D ? D : 1));
    if (!m_pBBInfo)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Not Enough Available Memory.");
    std::memset(m_pBBInfo, 0, D);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s]) {
            m_dwBlockMap[s] = static_cast<u32*>(api->Malloc(D * u32(sizeof(u32))));
            if (!m_dwBlockMap[s])
                return api->ExceptionThrow(ALG_ERR_NO_MEMORY_E, __LINE__, kFile,
                                           "No engoht memory for m_dwBlockMap\n");
            BlockMap::Clear(m_dwBlockMap[s], D);
        }
        if (!m_bBBTPageBuff[s]) {
            m_bBBTPageBuff[s] = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
            if (!m_bBBTPageBuff[s])
                return api->ExceptionThrow(ALG_ERR_NO_MEMORY_E, __LINE__, kFile,
                                           "No engoht memory for m_bBBTPageBuff\n");
            std::memset(m_bBBTPageBuff[s], 0xFF, m_page_sz_bytes);
        }
        if (!m_BB_RP_Table[s]) {
            m_BB_RP_Table[s] = static_cast<u32*>(api->Malloc((m_dwRPBlocks ? m_dwRPBlocks : 1) * u32(sizeof(u32))));
            if (!m_BB_RP_Table[s])
                return api->ExceptionThrow(ALG_ERR_NO_MEMORY_E, __LINE__, kFile,
                                           "No engoht memory for m_BB_RP_Table\n");
            for (u32 e = 0; e < m_dwRPBlocks; ++e)
                m_BB_RP_Table[s][e] = BlockMap::kUnmapped;
        }
    }
    // GenBBTPage writes at byte offsets while the marks are addressed as words 512 and 513; the
    // two agree only when a word is one byte.
    if (m_dev_word_size != 1)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Current only support 8 bit device.");
    if (m_page_size != kPageWords || m_spare_sz_words != kSpareWords)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Current only support 2048+128 8bit.");
    if (D > kMaxBlocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Unsupport dev_block.currently only support <= 4096: page buff should change in SW");
    if (!ReadPartitions())
        return;
    for (u32 n = m_dwPartitionCount - 1; n >= 1; --n) {
        const Partition& p = m_part_p[n];
        if (p.dwStart == kNotInUse)
            continue;
        // Blocks of the partition past its image are left alone; the select map holds D blocks.
        const u64 from = u64(p.dwStart) + p.dwLength, to = p.dwEnd < D ? p.dwEnd : D;
        // With start 10, length 5 and end 20, blocks 15 to 19 are deselected. The 64-bit sum keeps
        // a large length from wrapping to a low block.
        for (u64 b = from; b < to; ++b)
            if (api->SectorSelectGet(SELECT_MAP_PROGRAM, u32(b)))
                api->SectorSelectSet(SELECT_MAP_PROGRAM, u32(b), false);
        api->SectorSelectCommit();
    }
    // The generated tables must be programmed even if the image does not select blocks 1 and 2.
    // This follows the loop above, which may have deselected them as lying past a partition's
    // image.
    for (u32 b = 1; b <= 2; ++b)
        if (!api->SectorSelectGet(SELECT_MAP_PROGRAM, b))
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
    api->SectorSelectCommit();
    ose::dbgprintf("BBMARKPOS1 = %d\n", int(kMarkPos1));
    ose::dbgprintf("BBMARKPOS2 = %d\n", int(kMarkPos2));
}

// The partition count and records 1 to N - 2. Settings that would send the maps past the
// device, or make the skip area's check count past its own bound, are refused here.
bool BBMgr_MP_BBT_with_12BitECC::ReadPartitions() {
    FlashProgAPI* api = m_prog_api_p;
    u32 count = 0;
    SFValueGetPrivate(kPartitionCount, &count, __LINE__, kFile);
    // Below 4 the skip and replacement records would be read from nowhere.
    if (count < 4) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                            "Invalid setting for \"MP BBT Totoal Partition:\"");
        return false;
    }
    // The array is reused only for an unchanged count, since the fill below writes count records
    // into it.
    if (m_part_p && m_dwPartitionCount != count) {
        ose::heap_free(m_part_p);
        m_part_p = nullptr;
    }
    const u64 bytes = u64(count) * sizeof(Partition);
    if (!m_part_p && bytes <= 0xFFFFFFFFu)
        m_part_p = static_cast<Partition*>(ose::heap_alloc(u32(bytes)));
    if (!m_part_p) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Not Enough Available Memory. for m_part_p");
        return false;
    }
    m_dwPartitionCount = count;
    // Marks every record as not in use. Record 0 and the last one stay so; with a count of 4 the
    // last one is the replacement record, and there is then no replacement area.
    std::memset(m_part_p, 0xFF, size_t(bytes));
    char name[64];
    for (u32 n = 2; n < count; ++n) {
        Partition& p = m_part_p[n - 1];
        const struct {
            const char* field;
            u32* value;
        } fields[] = {{"Attribute", &p.dwAttribute}, {"Start", &p.dwStart}, {"End", &p.dwEnd}, {"Length", &p.dwLength}};
        for (const auto& f : fields) {
            std::snprintf(name, sizeof name, "MP BBT Partition %u %s", unsigned(n), f.field);
            SFValueGetPrivate(name, f.value, __LINE__, kFile);
        }
    }
    const auto refuse = [&](u32 partition, const char* field) {
        std::snprintf(name, sizeof name, "Invalid setting for \"MP BBT Partition %u %s\"", unsigned(partition),
                      field);
        api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, name);
        return false;
    };
    const Partition& skip = m_part_p[kSkipArea];
    const Partition& repl = m_part_p[kReplacementArea];
    // The skip area holds the table blocks 1 and 2; its map has D entries.
    if (skip.dwEnd < 3 || skip.dwEnd > m_dev_blocks)
        return refuse(kSkipArea + 1, "End");
    // An unused replacement area needs no valid end: with its start at 0xFFFFFFFF no block lies
    // inside it and its mapping loop does not run.
    if (repl.dwStart != kNotInUse && repl.dwEnd > m_dev_blocks)
        return refuse(kReplacementArea + 1, "End");
    // A longer image than the area wraps the bound of the skip area's check.
    if (skip.dwStart != kNotInUse && u64(skip.dwStart) + skip.dwLength > u64(skip.dwEnd) + 1)
        return refuse(kSkipArea + 1, "Length");
    return true;
}

void BBMgr_MP_BBT_with_12BitECC::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

void BBMgr_MP_BBT_with_12BitECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 1 && blk != 2)
        return;
    // Page 0 differs per socket, as each table lists that socket's own replacements. The pointers
    // lead into buffers this object owns and GenBBTPage rewrites. On the other pages the data
    // pointer set by the base call is dropped.
    if (page == 0) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_bBBTPageBuff[s];
    } else {
        mode = DATA_MODE_SHARED;
        data[0] = nullptr;
    }
}

// Every scan, the power-down one included, starts afresh.
int BBMgr_MP_BBT_with_12BitECC::BB_InitialHandleBBMark() {
    if (m_pBBInfo)
        std::memset(m_pBBInfo, 0, m_dwBBInfoBytes);
    m_bBBTMarkOK = 1;
    return 1;
}

// Every word starts out ignored, then byte 512 is opened for the compare: against 0x00 on an
// ordinary check, or with byte 513 against 0xBB on page 0 of blocks 1 and 2. Those two blocks are
// thus checked for a 0x00 mark on page 1 alone.
int BBMgr_MP_BBT_with_12BitECC::BB_MarkQueryPage(int check, int blk, int& page, u16* values, u16* masks) {
    page = check;
    for (u32 w = 0; w < m_page_sz_words; ++w) {
        values[w] = 0xFFFF;
        masks[w] = kIgnoreWord;
    }
    // BB_MarkAnalyzePageResult has the same test; the two must stay alike, or it would judge words
    // that were never compared.
    if (kMarkPos2 >= m_page_sz_words)
        return 1;
    masks[kMarkPos1] = kLowByte;
    values[kMarkPos1] = 0x0000;
    if (TablePageCheck(check, blk)) {
        masks[kMarkPos2] = kLowByte;
        values[kMarkPos1] = values[kMarkPos2] = 0x00BB;
    }
    return 1;
}

u16 BBMgr_MP_BBT_with_12BitECC::BB_MarkAnalyzePageResult(int check, int blk, u16* results) {
    if (kMarkPos2 >= m_page_sz_words)
        return 0;
    // A result bit is set where the socket's byte differs from the expected one.
    const u16 active = u16(::ActiveDUTMaskGet() & 0x0F);
    // The two compares have opposite senses. An ordinary check expects the bad mark, so a clear
    // result bit means bad: with sockets 0 and 1 active (0x3) and a result of 0x1, bad = 0x3 &
    // ~0x1 = 0x2, socket 1. On a table page a set bit in either result counts against the socket.
    const bool table = TablePageCheck(check, blk);
    const u16 bad = table ? u16(active & (results[kMarkPos1] | results[kMarkPos2]))
                          : u16(active & u16(~results[kMarkPos1]));
    if (!bad)
        return 0;
    ose::dbgprintf("pageidx = 0x%X, blkcnt = 0x%X, bb_val = 0x%X\n", unsigned(check), unsigned(blk),
                   unsigned(bad));
    if (m_pBBInfo && blk >= 0 && u32(blk) < m_dwBBInfoBytes)
        m_pBBInfo[blk] = u8(m_pBBInfo[blk] | bad);
    // One flag serves all sockets: a single active socket without the marks makes
    // BB_GetBadBlockInfo give out no map at all.
    if (table)
        m_bBBTMarkOK = 0;
    return 0;
}

int BBMgr_MP_BBT_with_12BitECC::BB_GetBadBlockInfo(u8* map) {
    if (!m_bBBTMarkOK || !m_pBBInfo || !map)
        return 0;
    std::memcpy(map, m_pBBInfo, m_dwBBInfoBytes);
    return 1;
}

int BBMgr_MP_BBT_with_12BitECC::BadBlocksReadNotify() {
    int r = BadBlockMgr::BadBlocksReadNotify();
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)))
            continue;
        // Blocks 0 to 2 hold the boot code and the tables.
        if (IsListedBad(s, 0) || IsListedBad(s, 1) || IsListedBad(s, 2))
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
                r = 1;
    }
    // m_part_p is null when Initialize stopped before the records were allocated, and the steps
    // below read through it.
    if (r != 0 || !m_part_p)
        return r;
    r = MakeBRTable();
    if (r != 0)
        return r;
    r = MapBlock();
    // Pages are built only when every mapped socket's blocks fit. Otherwise the socket mask itself
    // is returned, and the pages of the other sockets are not renewed either.
    if (r == 0)
        GenBBTPage();
    return r;
}

int BBMgr_MP_BBT_with_12BitECC::MakeBRTable() {
    int r = 0;
    m_poolless = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 listed = ListedBadBlocks(s);
        // Every listed block counts, wherever it lies: with 1024 blocks, 52 bad ones fail the
        // socket. This also keeps the replacement area from needing more blocks than the pool has
        // entries.
        if (listed > m_dwRPBlocks) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(listed), HostSocket(s), int(m_dwRPBlocks));
            MgrLogMsg(msg, int(std::strlen(msg)));
            // The socket is failed; its pool stays unfilled, so it gets no map and no page.
            m_poolless = u8(m_poolless | (1u << s));
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
                r = 1;
            continue;
        }
        u32 e = 0;
        // Takes good blocks from the top down until the pool is full, so a bad block there pushes
        // it lower: with 1024 blocks and 51 entries it spans 1023 to 973, and with 1020 bad it
        // reaches 972.
        for (u32 b = m_dev_blocks; b-- > 0 && e < m_dwRPBlocks;)
            if (!IsListedBad(s, b))
                m_BB_RP_Table[s][e++] = b;
        for (; e < m_dwRPBlocks; ++e)
            m_BB_RP_Table[s][e] = BlockMap::kUnmapped;
    }
    return r;
}

u8 BBMgr_MP_BBT_with_12BitECC::MapBlock() {
    const Partition& skip = m_part_p[kSkipArea];
    const Partition& repl = m_part_p[kReplacementArea];
    u8 failed = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BlockMap::Clear(m_dwBlockMap[s], m_dev_blocks);
        if (m_poolless & (1u << s))
            continue;
        u32 c2 = 0, c3 = 0;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u64 b = m_blk_bad_tbl[s][e].blk_num;
            c2 += b >= skip.dwStart && b < u64(skip.dwStart) + skip.dwLength;
            c3 += b >= repl.dwStart && b < u64(repl.dwStart) + repl.dwLength;
        }
        // The room for bad blocks is the area less its image: start 3, length 90 and end 100 leave
        // 100 - 3 - 90 + 1 = 8.
        if (c2 > skip.dwEnd - skip.dwStart - skip.dwLength + 1 || c3 > m_dwRPBlocks)
            failed = u8(failed | (1u << s));
        failed = u8(failed | MapSkipArea(s));
        // Runs after the skip area, so where the two overlap the in-place mapping wins.
        MapReplacementArea(s);
    }
    return failed;
}

// Skips bad blocks from block 0 up to logical E2 - 1; the socket's bit when a programmed
// block of the run finds no place below the device's end (or the replacement area above).
u8 BBMgr_MP_BBT_with_12BitECC::MapSkipArea(int s) {
    const Partition& skip = m_part_p[kSkipArea];
    const Partition& repl = m_part_p[kReplacementArea];
    const u32 D = m_dev_blocks, E2 = skip.dwEnd;
    const u64 programmed = u64(skip.dwStart) + skip.dwLength;
    const u64 limit = repl.dwStart != kNotInUse && skip.dwStart != kNotInUse && repl.dwStart > skip.dwStart
                          ? repl.dwStart
                          : D;
    const auto good = [&](u64 b) { return b < D && !IsListedBad(s, u32(b)); };
    u32* map = m_dwBlockMap[s];
    u8 failed = 0;
    u64 c = 0;
    // k is the logical block, c the next physical candidate. With only block 2 bad, logical 2 goes
    // to block 3 and the following ones shift up by one.
    for (u32 k = 0; k < E2; ++k) {
        while (c < D && !good(c))
            ++c;
        u64 entry = c;
        // With k = 7, c = 7 and block 8 bad, the search starts at c + 2: if 9 and 10 are good,
        // logical 7 goes to 9 and logical 8 to 10, and the good block 7 stays unused.
        if (StartsPair(k) && !good(c + 1)) {
            entry = u64(D) + 1; // no pair found
            for (u32 m = 0; m < E2; ++m)
                if (good(c + m + 2) && good(c + m + 3)) {
                    entry = c + m + 2;
                    break;
                }
        }
        const bool inArea = u64(k) < programmed || skip.dwStart == kNotInUse;
        // D means the good blocks have run out, D + 1 that no pair was found or that they ran out
        // a step earlier. Logical blocks past the programmed part may stay unmapped without
        // failing the socket.
        if (entry >= D) {
            if (inArea)
                failed = u8(1u << s);
            if (entry > D)
                break; // no pair: the run cannot go on
        } else {
            map[k] = u32(entry);
            // A programmed block at or past the limit would take a block the replacement area uses
            // in place.
            if (inArea && entry >= limit)
                failed = u8(1u << s);
        }
        c = entry + 1;
    }
    return failed;
}

// Blocks of the replacement area stay in place; a bad one takes the next pool block.
void BBMgr_MP_BBT_with_12BitECC::MapReplacementArea(int s) {
    const Partition& repl = m_part_p[kReplacementArea];
    u32 next = 0;
    // Pool blocks are handed out in ascending block order, while GenBBTPage pairs them in the
    // order of the bad-block list; map and table agree as long as that list is ascending.
    for (u32 k = repl.dwStart; k < repl.dwEnd && k < m_dev_blocks; ++k) {
        if (!IsListedBad(s, k))
            m_dwBlockMap[s][k] = k;
        else if (next < m_dwRPBlocks)
            m_dwBlockMap[s][k] = m_BB_RP_Table[s][next++];
    }
}

void BBMgr_MP_BBT_with_12BitECC::GenBBTPage() {
    const Partition& repl = m_part_p[kReplacementArea];
    u8 table[kTableBytes];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* page = m_bBBTPageBuff[s];
        std::memset(page, 0xFF, m_page_sz_bytes);
        if (m_poolless & (1u << s))
            continue;
        std::memset(table, 0xFF, sizeof table);
        const u32* pool = m_BB_RP_Table[s];
        u32 used = 0;
        u8* entry = table;
        const auto put = [&](u16 a, u16 b, u16 c, u16 d) {
            // For bad block 500 replaced by 1023 the entry's bytes are 00 00 F4 01 00 00 FF 03.
            // Block numbers fit 16 bits because Initialize accepts at most 4096 blocks.
            StoreLE16(entry, a);
            StoreLE16(entry + 2, b);
            StoreLE16(entry + 4, c);
            StoreLE16(entry + 6, d);
            entry += kEntryBytes;
        };
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed && used < m_dwRPBlocks; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            if (b >= repl.dwStart && b < repl.dwEnd) {
                put(0x0000, u16(b), 0x0000, u16(pool[used]));
                ++used;
            }
        }
        // Unused pool blocks are listed too, so the table has m_dwRPBlocks entries: 51 of them
        // fill 408 bytes, and the rest stays 0xFF.
        for (; used < m_dwRPBlocks; ++used)
            put(0xEEEE, 0xFFFE, 0x0000, u16(pool[used]));
        for (u32 k = 0; k < 4; ++k) {
            u8* sector = page + kSectorStride * k;
            std::memcpy(sector, table + kSectorData * k, kSectorData);
            // The marks go in before the parity is computed from the sector. They land at page
            // bytes 512 and 513, where BB_MarkQueryPage has them compared.
            if (k == 0)
                sector[kSectorData] = sector[kSectorData + 1] = 0xBB;
            Bch12Parity(sector, sector + kBch12MessageBytes);
        }
    }
}
