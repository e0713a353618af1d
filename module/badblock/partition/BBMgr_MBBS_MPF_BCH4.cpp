/*
 * Maps boot partitions in groups of blocks and the rest by skipping, and keeps a bad-block table
 * on the device in two copies. Initialize must run first, since it checks the geometry and takes
 * the buffers. The engine can then look for an existing table through BB_InitialHandleBBMark,
 * BB_TableQueryPage, BB_TableAnalyzeResult and BB_GetBadBlockInfo, which share the found bits in
 * m_BBTExist. BadBlocksReadNotify builds the maps and the table pages, and PageDataGet serves
 * those pages when the last two logical blocks are programmed.
 */
#include "BBMgr_MBBS_MPF_BCH4.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/MbbsCodes.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_MBBS_MPF_BCH4";
ErrorSite Site(u16 line) {
    return ErrorSite{line, kFile};
}
// The table page: 2048 main bytes of two-bit marks in four 512-byte chunks; in the
// logical layout the chunks' check bytes at spare offsets 8i, the magic at 56 and the
// version at 60; on the device each chunk is followed by its check bytes, and the spare
// bytes from offset 32 keep their place.
constexpr u32 kMainBytes = 2048;
constexpr u32 kChunkBytes = 512;
constexpr u32 kCheckBytes = 8;
constexpr u32 kChunks = kMainBytes / kChunkBytes;
constexpr u32 kMagicAt = kMainBytes + 56;
constexpr u32 kVersionAt = kMainBytes + 60;
constexpr u32 kMaxBlocks = 4 * kMainBytes; // two bits a block
constexpr u32 kListedMustBeGood = 20;
} // namespace

// Each mask has zeros at one block's two bits and ones elsewhere, lowest bits first. ANDing it
// into a table byte marks that block bad and leaves the other three blocks of the byte alone.
const u8 BBMgr_MBBS_MPF_BCH4::m_saBBMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};
const char* const BBMgr_MBBS_MPF_BCH4::m_sTableMagic[2] = {"Bbt0", "1tbB"};

BB_SCHEME_FILE(BBMgr_MBBS_MPF_BCH4_Register, "Multi bad block scheme multi partition style", 249, kFile,
               BBMgr_MBBS_MPF_BCH4::Construct)

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() {
    ose::dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
    ReleaseSocketTables(m_prog_api_p);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u8** page : {&m_pbBBTLogicPage[s], &m_pbBBTPhysPage[s]}) {
            if (*page)
                m_prog_api_p->Free(*page);
            *page = nullptr;
        }
    }
    if (m_pbMustBeGood)
        m_prog_api_p->Free(m_pbMustBeGood);
    m_pbMustBeGood = nullptr;
}

BadBlockMgr* BBMgr_MBBS_MPF_BCH4::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MBBS_MPF_BCH4>(p);
}

// SocketNumChange is given a number counted from 1, while the loops here count sockets from 0,
// hence the added one.
bool BBMgr_MBBS_MPF_BCH4::Active(int socket) const {
    return m_prog_api_p->DutStateGet(u16(SocketNumChange(u32(socket) + 1))) == DUT_STATE_ACTIVE;
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    // The chunk, magic and version offsets are constants for 2048 main bytes, so another page size
    // would put them in the wrong place. The next check bounds the table: 2048 bytes at four
    // blocks a byte describe at most 8192 blocks.
    if (m_page_size * m_dev_word_size != kMainBytes)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "This BBM only support large page device.");
    if (m_dev_blocks > kMaxBlocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "BBTable format is wrong.");
    ReadPartitions(*this, Site(__LINE__), true);
    m_dwBBSPartition = ReadBoundary(*this, 0, 0, Site(__LINE__));
    // The group walk indexes the flags from each boot partition's Start on.
    if (!RequireUsed(*this, 0, m_dwBBSPartition, Site(__LINE__)))
        return;
    ose::dbgprintf("BBS %d End block 0x%X\n", 0, unsigned(m_dwPartitionEnd[m_dwBBSPartition]));
    // Three is set before the read as the value to use when the parameter is not given. Zero has
    // to be refused before the remainder below divides by it. With groups of 3, a boundary
    // partition of 12 blocks passes and one of 10 is refused.
    m_dwUBootBlockGroup = 3;
    api->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_dwUBootBlockGroup);
    if (m_dwUBootBlockGroup == 0)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Invalid setting for \"MBBS BCH4: Blocks Group for U-Boot\"");
    if (m_dwPartitionLength[m_dwBBSPartition] % m_dwUBootBlockGroup != 0)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "U-Boot Size must be multiple of Blocks Group.");
    if (!CheckInPlace(*this, 0, m_dwBBSPartition, m_dwUBootBlockGroup, Site(__LINE__)))
        return;
    m_dwBBTInitVersion = 0;
    // The version is forced only when the parameter is present and not zero. CreateBBT stores just
    // its low byte, so 0x102 is written as 2.
    m_bResetBBTVersion =
        api->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_dwBBTInitVersion) && m_dwBBTInitVersion != 0
            ? 1
            : 0;
    ApplySelection(*this);
    m_dwBBTLocation = m_dev_blocks - 1;
    m_dwBBTReservedBlocks = 4;
    api->SFValueGet("BB-Table location", &m_dwBBTLocation);
    api->SFValueGet("BB-Table reserved block number", &m_dwBBTReservedBlocks);
    // MapBlocks_BBT and BB_TableQueryPage count down from the location, and this check keeps them
    // from going below block 0. Location 1023 with 4 reserved covers 1023 to 1020, while location
    // 2 with 4 is refused because 3 is less than 4. At least two blocks are needed to hold both
    // table copies.
    if (m_dwBBTLocation >= m_dev_blocks || u64(m_dwBBTLocation) + 1 < m_dwBBTReservedBlocks ||
        m_dwBBTReservedBlocks < 2)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "BB-Table location or reserved block number error.");
    char line[96];
    // The last two logical blocks stand for the table copies, wherever these land on the device,
    // and must be selected to be programmed. This follows ApplySelection, so the warning appears
    // only if a partition's data already claims such a block.
    for (u32 blk : {m_dev_blocks - 1, m_dev_blocks - 2}) {
        if (api->SectorSelectGet(SELECT_MAP_PROGRAM, blk)) {
            std::snprintf(line, sizeof line,
                          "Warning: BBT reserved block %d may be replaced with BBT information!\n", int(blk));
            api->EventLogPost(line);
        }
        api->SectorSelectSet(SELECT_MAP_PROGRAM, blk, true);
    }
    api->SectorSelectCommit();
    if (!AllocateSocketTables(*this, Site(__LINE__)) || !AllocateTablePages())
        return;
    ReadMustBeGood();
}

bool BBMgr_MBBS_MPF_BCH4::AllocateTablePages() {
    FlashProgAPI* api = m_prog_api_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u8** page : {&m_pbBBTLogicPage[s], &m_pbBBTPhysPage[s]}) {
            // Buffers from an earlier initialisation are kept with their content; only new ones
            // are filled with 0xFF. The must-be-good flags, in contrast, are cleared on every
            // call, so a changed list leaves no old entries behind.
            if (*page)
                continue;
            *page = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
            if (!*page)
                return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful."),
                       false;
            std::memset(*page, 0xFF, m_page_sz_bytes);
        }
    }
    if (!m_pbMustBeGood) {
        m_pbMustBeGood = static_cast<u8*>(api->Malloc(m_dev_blocks));
        if (!m_pbMustBeGood)
            return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful."), false;
    }
    std::memset(m_pbMustBeGood, 0, m_dev_blocks);
    return true;
}

void BBMgr_MBBS_MPF_BCH4::ReadMustBeGood() {
    FlashProgAPI* api = m_prog_api_p;
    char name[48], line[64];
    api->EventLogPost("Good block information start");
    // Numbering starts at 0 and the first missing number ends the list: with entries 0, 1 and 3,
    // entry 3 is not read. A block number beyond the device is passed over without ending the
    // list. Entries past the first 20 are still flagged, only not logged.
    for (u32 i = 0; i < m_dev_blocks; ++i) {
        std::snprintf(name, sizeof name, "Good Block %u number", unsigned(i));
        u32 blk = 0;
        if (!api->SFValueGet(name, &blk))
            break;
        if (blk >= m_dev_blocks)
            continue;
        m_pbMustBeGood[blk] = 1;
        if (i < kListedMustBeGood) {
            std::snprintf(line, sizeof line, "%d. block %d must be good", int(i), int(blk));
            api->EventLogPost(line);
        } else if (i == kListedMustBeGood) {
            api->EventLogPost("Only 20 items listed");
        }
    }
    api->EventLogPost("Good block information end");
}

void BBMgr_MBBS_MPF_BCH4::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    // One bit a socket: bad must-be-good blocks on sockets 0 and 2 give 5. The first hit ends a
    // socket's search, so at most one block is reported for it.
    u8 failed = 0;
    char line[64];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pbMustBeGood)
            break;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            if (b < m_dev_blocks && m_pbMustBeGood[b]) {
                std::snprintf(line, sizeof line, "Dut %d found bad block at %d", s, int(b));
                m_prog_api_p->EventLogPost(line);
                failed = u8(failed | (1u << s));
                break;
            }
        }
    }
    // A return of 0 from MisCompare stops here with result 1, before maps or tables are built.
    // Otherwise the run goes on, and the failed sockets are mapped like the others.
    if (failed && m_prog_api_p->MisCompare(AlgorithmTypes::READ, failed, 0, 255) == 0)
        return 1;
    MapBlocks();
    CreateBBT();
    return 0;
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s] || !m_pbBlockBad[s])
            continue;
        // Every listed block flagged, so neither the walks nor the table take one.
        StartSocket(*this, s);
        MapInPlace(*this, s, 0, m_dwBBSPartition, m_dwUBootBlockGroup, false);
        MapSkip(*this, s, m_dwBBSPartition + 1, Site(__LINE__));
    }
    // The table blocks are placed after the walks because they overwrite the last two map entries,
    // and the overlap check needs both the data and the table placements.
    MapBlocks_BBT();
    CheckTableOverlap();
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_BBT() {
    char line[64];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        const u8* bad = m_pbBlockBad[s];
        if (!map || !bad)
            continue;
        // Both entries start unmapped, then the first good reserved block goes to the last logical
        // block and the second to the one before. With 1024 blocks, location 1023 and block 1023
        // bad, 1023 maps to 1022 and 1022 to 1021. A single good block leaves the second copy
        // unmapped without failing the socket; only none at all is reported.
        map[m_dev_blocks - 1] = map[m_dev_blocks - 2] = BlockMap::kUnmapped;
        u32 taken = 0;
        for (u32 i = 0; i < m_dwBBTReservedBlocks && taken < 2; ++i) {
            const u32 c = m_dwBBTLocation - i;
            if (!bad[c])
                map[m_dev_blocks - 1 - taken++] = c;
        }
        if (taken == 0) {
            std::snprintf(line, sizeof line, "Not enough blocks to store BBTable on SKT %d \n",
                          int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(line);
            m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
        }
    }
}

// A data block placed on a table block would get both blocks' pages: the socket is failed
// and the data block left out, so the table is written alone.
void BBMgr_MBBS_MPF_BCH4::CheckTableOverlap() {
    char line[80];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map)
            continue;
        const u32 mainAt = map[m_dev_blocks - 1], mirrorAt = map[m_dev_blocks - 2];
        bool reported = false;
        for (u32 k = 0; k + 2 < m_dev_blocks; ++k) {
            const u32 phys = map[k];
            // Unmapped entries are excluded first, because a missing table copy has the same value
            // and would match them. Blocks not selected for programming may share a table block,
            // as they write nothing there.
            if (phys == BlockMap::kUnmapped || (phys != mainAt && phys != mirrorAt) ||
                !m_prog_api_p->SectorSelectGet(SELECT_MAP_PROGRAM, k))
                continue;
            if (!reported) {
                std::snprintf(line, sizeof line, "Data block %d overlaps BBT block %d on SKT %d \n", int(k),
                              int(phys), int(SocketNumChange(u32(s) + 1)));
                m_prog_api_p->EventLogPost(line);
                m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
                reported = true;
            }
            map[k] = BlockMap::kUnmapped;
        }
    }
}

void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* page = m_pbBBTLogicPage[s];
        const u8* bad = m_pbBlockBad[s];
        if (!page || !bad)
            continue;
        page[kVersionAt] = u8(page[kVersionAt] + 1);
        // A table found on the device is kept as read. Otherwise the page is cleared, which also
        // removes what an unsuccessful search left in it, and rebuilt from the flags. Block 6 uses
        // byte 1 and mask 0xCF, turning 0xFF into 0xCF.
        if (!(m_BBTExist & (1u << s))) {
            std::memset(page, 0xFF, m_page_sz_bytes);
            for (u32 b = 0; b < m_dev_blocks; ++b)
                if (bad[b])
                    page[b / 4] = u8(page[b / 4] & m_saBBMark[b % 4]);
        }
        if (m_bResetBBTVersion)
            page[kVersionAt] = u8(m_dwBBTInitVersion);
    }
}

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(u8* physical, const u8* logical) {
    if (!physical || !logical)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "ConvertLogicPageToPhysicalPage() Parameter error");
    // Chunk and check bytes form units of 520 bytes. Chunk 1 moves from 512 to 520 and its check
    // bytes from 2056 to 1032. Four units end at 2080, where the logical check bytes end too, so
    // the remainder is copied at the same offset.
    for (u32 i = 0; i < kChunks; ++i) {
        std::memcpy(physical + (kChunkBytes + kCheckBytes) * i, logical + kChunkBytes * i, kChunkBytes);
        std::memcpy(physical + (kChunkBytes + kCheckBytes) * i + kChunkBytes,
                    logical + kMainBytes + kCheckBytes * i, kCheckBytes);
    }
    const u32 rest = kMainBytes + kCheckBytes * kChunks;
    std::memcpy(physical + rest, logical + rest, m_page_sz_bytes - rest);
}

void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(u8* logical, const u8* physical) {
    if (!physical || !logical)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "ConvertPhysicalPageToLogicPage() Parameter error");
    // Exact inverse of the copy above; the two must change together, or a table written by this
    // scheme would not be recognised when read back.
    for (u32 i = 0; i < kChunks; ++i) {
        std::memcpy(logical + kChunkBytes * i, physical + (kChunkBytes + kCheckBytes) * i, kChunkBytes);
        std::memcpy(logical + kMainBytes + kCheckBytes * i,
                    physical + (kChunkBytes + kCheckBytes) * i + kChunkBytes, kCheckBytes);
    }
    const u32 rest = kMainBytes + kCheckBytes * kChunks;
    std::memcpy(logical + rest, physical + rest, m_page_sz_bytes - rest);
}

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    // The low four bits tell which sockets need no further search, and the high four are preset
    // because no socket uses them. Inactive sockets are marked as found so that they do not keep
    // the search going.
    m_BBTExist = 0xF0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Active(s))
            m_BBTExist = u8(m_BBTExist | (1u << s));
        for (u8* page : {m_pbBBTLogicPage[s], m_pbBBTPhysPage[s]})
            if (page)
                std::memset(page, 0xFF, m_page_sz_bytes);
    }
    return 1;
}

// Candidates run from the table location downwards, page 0 of each block, and a return of 0 ends
// the list.
int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || u32(i) >= m_dwBBTReservedBlocks)
        return 0;
    blk = int(m_dwBBTLocation - u32(i));
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int i, u16** data) {
    (void)i;
    for (int s = 0; s < MAX_SOCKET_NUM && data; ++s) {
        u8* logical = m_pbBBTLogicPage[s];
        u8* physical = m_pbBBTPhysPage[s];
        // A socket whose table was found is skipped from then on, so later candidates cannot
        // overwrite its page. The candidate nearest the location therefore wins, whichever of the
        // two magics it carries.
        if ((m_BBTExist & (1u << s)) || !data[s] || !logical || !physical)
            continue;
        BBTable_Flexmemcpy(physical, reinterpret_cast<u8*>(data[s]), 0, 0);
        ConvertPhysicalPageToLogicPage(logical, physical);
        if (m_dev_word_size == 2)
            BBMgr_SwapEndian(logical, 0, nullptr, 0);
        for (const char* magic : m_sTableMagic)
            if (std::memcmp(logical + kMagicAt, magic, 4) == 0)
                m_BBTExist = u8(m_BBTExist | (1u << s));
    }
    // Returns 0 once the four low bits are set, and 1 while a socket still lacks a table.
    return (m_BBTExist & 0x0F) == 0x0F ? 0 : 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(u8* map) {
    if ((m_BBTExist & 0x0F) != 0x0F || !map)
        return 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u8* page = m_pbBBTLogicPage[s];
        // An inactive socket counts as found although no table was read for it, so its page must
        // not be used.
        if (!page || !Active(s))
            continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            const u8 mask = m_saBBMark[b % 4];
            // True only if both bits of the block are 0. For block 6, byte 0xCF counts as bad,
            // while 0xDF, with one bit cleared, does not. The socket's bit is added to the map,
            // keeping what other sockets set.
            if ((page[b / 4] | mask) == mask)
                map[b] = u8(map[b] | (1u << s));
        }
    }
    return 1;
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& window) {
    if (blk + 2 < m_dev_blocks || blk >= m_dev_blocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        LeaveOutUnmapped(*this, blk, mode, data);
        return;
    }
    // A table block: its page 0 is the socket's table, nothing else is written.
    if (page != 0) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = nullptr;
        return;
    }
    // The last block takes the first magic and the block before it the second, matching the order
    // in which MapBlocks_BBT assigns them.
    const char* magic = m_sTableMagic[m_dev_blocks - 1 - blk];
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* logical = m_pbBBTLogicPage[s];
        u8* physical = m_pbBBTPhysPage[s];
        const bool mapped = m_dwBlockMap[s] && m_dwBlockMap[s][blk] != BlockMap::kUnmapped;
        data[s] = nullptr;
        if (!logical || !physical || !mapped)
            continue;
        // Both copies are made from the same logical page, so the magic is set anew on each call.
        // The check bytes must be computed before the conversion copies them. On x16 the swap is
        // applied to the physical page alone, leaving the logical one in order for the other copy.
        std::memcpy(logical + kMagicAt, magic, 4);
        for (u32 i = 0; i < kChunks; ++i)
            BCH_4bits_m13(logical + kChunkBytes * i, logical + kMainBytes + kCheckBytes * i, int(kChunkBytes),
                          int(kCheckBytes));
        ConvertLogicPageToPhysicalPage(physical, logical);
        if (m_dev_word_size == 2)
            BBMgr_SwapEndian(physical, 0, nullptr, 0);
        // The pointer leads to the scheme's own buffer, which the next table block's call fills
        // again.
        data[s] = physical;
    }
}
