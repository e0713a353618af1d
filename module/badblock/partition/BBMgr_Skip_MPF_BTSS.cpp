#include "BBMgr_Skip_MPF_BTSS.h"

#include "PartitionSelection.h"
#include "PartitionWalk.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_Skip_MPF_BTSS";
// The layout of the two pages: four 512-byte sectors and their check bytes in 14-byte
// slots from spare byte 4; the status page's CRC at the end of its last sector's data.
constexpr u32 kMainBytes = 2048;
constexpr u32 kMinSpareBytes = 60;
constexpr u32 kSectorBytes = 512;
constexpr u32 kSectors = 4;
constexpr u32 kCheckOffset = 4;
constexpr u32 kCheckSlot = 14;
constexpr u32 kStatCrcOffset = 2020;
constexpr u32 kStatZeroOffset = 1266;
// Block numbers are 16 bits; the list, its count, signature and CRC must fit the page.
constexpr u32 kMaxBlocks = 65536;
constexpr u32 kMaxListed = (kMainBytes - 8) / 2;
// Three table pages and the status page of four sockets: eight pages of work space.
constexpr u32 kWorkPages = 8;
const u8 kSignature[4] = {0xBA, 0xDD, 0xB1, 0x0C};
const u8 kStat[4] = {0x53, 0x54, 0x41, 0x54};

const char* AttributeName(u32 p) {
    static char names[QmpPartitionMembers::kPartitions][32];
    char* name = names[p];
    if (!name[0]) {
        const char prefix[] = "QMP Partition ";
        std::memcpy(name, prefix, sizeof prefix - 1);
        u32 at = sizeof prefix - 1;
        const u32 n = p + 1;
        if (n >= 10)
            name[at++] = char('0' + n / 10);
        name[at++] = char('0' + n % 10);
        const char suffix[] = " Attribute";
        std::memcpy(name + at, suffix, sizeof suffix);
    }
    return name;
}

void PutBe16(u8* at, u32 value) {
    at[0] = u8(value >> 8);
    at[1] = u8(value);
}

void PutCrcLowFirst(u8* at, u16 crc) {
    at[0] = u8(crc);
    at[1] = u8(crc >> 8);
}
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_MPF_BTSS_Register, "Skip MPF BTSS", 237, kFile, BBMgr_MPF_BTTS::Construct)

BBMgr_MPF_BTTS::BBMgr_MPF_BTTS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                     dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwMainBytes(m_dev_word_size * m_page_size), m_dwSpareBytes(m_dev_word_size * m_spare_sz_words),
      m_dwPageBytes(m_dwMainBytes + m_dwSpareBytes), m_dwBlockBytes(m_blk_sz_pages * m_dwPageBytes) {}

BBMgr_MPF_BTTS::~BBMgr_MPF_BTTS() {
    ose::dbgprintf("BBMgr_MPF_BTTS: dtor\n");
    ReleasePartitionMemory(m_prog_api_p);
}

BadBlockMgr* BBMgr_MPF_BTTS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MPF_BTTS>(p);
}

void BBMgr_MPF_BTTS::Refuse(u32 code, u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(code, line, kFile, text);
}

void BBMgr_MPF_BTTS::Initialize() {
    BadBlockMgr::Initialize();
    // The pages' layout is fixed: other geometries would put fields past the page.
    if (m_dwMainBytes != kMainBytes || m_dwSpareBytes < kMinSpareBytes)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Page Size is not supported");
    if (m_dev_blocks > kMaxBlocks || m_blk_bad_max > kMaxListed)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Bad block table does not fit the table page");
    // The table's checks keep every used partition's data on the device.
    ReadPartitionTable(*this, Partitions::Limits{}, ErrorSite{__LINE__, kFile}, ErrorSite{__LINE__, kFile});
    for (u32 p = 0; p < kPartitions; ++p) {
        m_pszPartitionAttributeName[p] = AttributeName(p);
        // Read and kept; nothing depends on it.
        SFValueGetPrivate(m_pszPartitionAttributeName[p], &m_dwPartitionAttribute[p], __LINE__, kFile);
    }
    PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, 0, m_dev_blocks - 1);
    // Block 0 carries the tables, whatever the partitions.
    PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, 0, 0);
    const PartitionTable table = Table();
    for (u32 p = 0; p < kPartitions; ++p)
        if (table.Used(p) && table.length[p] > 0)
            PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, table.start[p],
                                       table.start[p] + table.length[p] - 1);
    m_prog_api_p->SectorSelectCommit();

    u8* space = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&space);
    if (!space || size < kWorkPages * m_dwPageBytes) {
        m_pWorkSpace = nullptr;
        m_dwWorkSpaceSize = 0;
        return Refuse(ALG_ERR_NO_MEMORY_E, __LINE__, "Work Space not large enough, check Database !!!");
    }
    m_pWorkSpace = space;
    m_dwWorkSpaceSize = size;
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
}

void BBMgr_MPF_BTTS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int BBMgr_MPF_BTTS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0)
        MapBlocks();
    // The pages describe the scan just done, whether or not it passed.
    BuildPages();
    return result;
}

void BBMgr_MPF_BTTS::MapBlocks() {
    MapPartitions(*this, PartitionWalkRules{"Not enough blocks in partition %d on DUT%d \n", false, 0,
                                            ErrorSite{__LINE__, kFile}});
    // Logical block 0 is always programmed (the tables); with no partition placing it, it
    // stays where it is (the base check has made sure block 0 is good).
    for (u32* map : m_dwBlockMap)
        if (map && map[0] == BlockMap::kUnmapped)
            map[0] = 0;
}

void BBMgr_MPF_BTTS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk != 0 || page > kStatPage || !m_pWorkSpace)
        return BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = page < kTablePages ? TablePage(s) : StatPage(s);
}

void BBMgr_MPF_BTTS::BuildPages() {
    if (!m_pWorkSpace)
        return;
    std::memset(m_pWorkSpace, 0xFF, m_dwWorkSpaceSize);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BuildTablePage(s, TablePage(s));
        BuildStatPage(s, StatPage(s));
        AddSectorChecks(TablePage(s));
        AddSectorChecks(StatPage(s));
    }
}

void BBMgr_MPF_BTTS::BuildTablePage(int s, u8* page) const {
    u32 n = ListedBadBlocks(s);
    if (n > kMaxListed)
        n = kMaxListed;
    std::memcpy(page, kSignature, sizeof kSignature);
    PutBe16(page + 4, n);
    for (u32 k = 0; k < n; ++k)
        PutBe16(page + 6 + 2 * k, m_blk_bad_tbl[s][k].blk_num);
    const u32 covered = 6 + 2 * n;
    PutCrcLowFirst(page + covered, BtssCrc16(page, covered));
}

void BBMgr_MPF_BTTS::BuildStatPage(int s, u8* page) const {
    u32 n = ListedBadBlocks(s);
    if (n > kMaxListed)
        n = kMaxListed;
    std::memcpy(page, kStat, sizeof kStat);
    PutBe16(page + 4, n);
    const u8 fixed[4] = {0x00, 0x01, 0x00, 0x01};
    std::memcpy(page + 6, fixed, sizeof fixed);
    std::memset(page + 10, 0x00, 6);
    std::memset(page + kStatZeroOffset, 0x00, 4);
    PutCrcLowFirst(page + kStatCrcOffset, BtssCrc16(page, kStatCrcOffset));
}

void BBMgr_MPF_BTTS::AddSectorChecks(u8* page) const {
    for (u32 k = 0; k < kSectors; ++k) {
        // A fresh record for every sector, as the encoder expects.
        codeparams code{};
        decparams dec{};
        initialize_BCH(&code, &dec);
        bch_compute_checks(&code, page + kSectorBytes * k,
                           page + m_dwMainBytes + kCheckOffset + kCheckSlot * k);
    }
}
