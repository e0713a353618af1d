#include "BBMgr_Skip_Partition_Table.h"

#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_Skip_Partition_Table";

constexpr u32 kSectorBytes = 512;
constexpr u32 kChunkBytes = 16; // one spare chunk a sector
constexpr u32 kChunkImageBytes = 3;
// Offsets of the table fields in a table page's main area.
constexpr u32 kFixedPairsOffset = 12; // the pairs of blocks 64 to 111, even pages
constexpr u32 kFixedPairsFirst = 64;
constexpr u32 kFixedPairs = 24;
constexpr u32 kDataPairsEvenOffset = 1208;
constexpr u32 kDataPairsOddOffset = 16;
constexpr u32 kDataPairs = 8;
constexpr u32 kOwnPairOffset = 1804;
constexpr u32 kFreeCountOffset = 2256;
constexpr u32 kFreePairsOffset = 2260;
constexpr u32 kGoodCountOffset = 3284;
constexpr u32 kBadCountOffset = 3288;
// The free-pair list must end before the counts: at most 256 entries.
constexpr u32 kMaxFreeBlocks = 2 * ((kGoodCountOffset - kFreePairsOffset) / 4);
// The sectors an even page's fields fall in (data pairs 2, own pair 3, counts 6).
constexpr u32 kEvenPageSectors[] = {0, 2, 3, 6};
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_Partition_Table_Register, "Skip in Partitions with Table", 183, kFile,
               BBMgr_Skip_Partition_Table::Construct)

BBMgr_Skip_Partition_Table::BBMgr_Skip_Partition_Table(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                       u32 maxBad, u32 mainWords, u32 spareWords,
                                                       FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                       u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    ose::dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    m_TablePages.Release(m_prog_api_p);
}

BadBlockMgr* BBMgr_Skip_Partition_Table::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_Partition_Table>(p);
}

void BBMgr_Skip_Partition_Table::UpdateInfo(u8* field, u32 value) {
    field[0] = u8(value);
    field[1] = u8(value >> 8);
    field[2] = 0;
    field[3] = 0;
}

void BBMgr_Skip_Partition_Table::Initialize() {
    // The counts lie at 3284 and 3288, and every sector a table page changes needs its
    // spare chunk for the check bytes: smaller pages cannot carry the tables.
    const u32 sectors = m_mainarea_sz_bytes / kSectorBytes;
    if (m_mainarea_sz_bytes < kMinMainBytes || m_spare_sz_bytes < sectors * kChunkBytes)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
    m_TablePages.AllocateFromHost(m_prog_api_p, m_full_page_sz_bytes, ErrorSite{__LINE__, kFile});
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});

    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionSt[1] = 64;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionLen[1] = 3776;
    m_dwDataPartitionStart = 112;
    m_dwFreeBlockNum = 208;
    m_prog_api_p->SFValueGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
    m_prog_api_p->SFValueGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
    m_prog_api_p->SFValueGet("SPWT:Data Partition Start Block", &m_dwDataPartitionStart);
    m_prog_api_p->SFValueGet("SPWT:Free Block Numer", &m_dwFreeBlockNum);
    for (int p = 0; p < 2; ++p) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start "
                      "block = 0x%X\n",
                      p, unsigned(m_dwDevPartitionSt[p]), unsigned(m_dwDevPartitionLen[p]),
                      unsigned(m_dwFreeBlockNum), unsigned(m_dwDataPartitionStart));
        m_prog_api_p->EventLogPost(line);
    }
    // Refused before any selection changes: a table beyond the device would read map
    // entries past the map's end, and odd starts break the pairs the counts assume.
    if (!TableFits())
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "SPWT: Partition table does not fit the device.");
    const s64 firstArea = s64(m_dwDevPartitionSt[0]) + m_dwDevPartitionLen[0];
    for (s64 blk = firstArea; blk < s64(m_dwDevPartitionSt[1]); ++blk)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, u32(blk), false);
    m_prog_api_p->SectorSelectCommit();
    BadBlockMgr::Initialize();
}

bool BBMgr_Skip_Partition_Table::TableFits() const {
    const s64 ts = m_dwDevPartitionSt[1], fn = m_dwFreeBlockNum, d = m_dev_blocks;
    if (ts % 2 != 0 || fn % 2 != 0 || fn > s64(kMaxFreeBlocks))
        return false;
    if (ts + s64(m_dwDevPartitionLen[1]) > d - fn)
        return false;
    // The data entries of the last table page read map[DS + 16 Q + 14].
    s64 lastPair = -1;
    for (u32 k = 0; k < kTableBlocks; ++k)
        for (u32 page = 0; page < m_blk_sz_pages; ++page)
            if (IsTablePage(u32(ts) + k, page) && s64(PagePairNumber(u32(ts) + k, page)) > lastPair)
                lastPair = PagePairNumber(u32(ts) + k, page);
    return lastPair < 0 || s64(m_dwDataPartitionStart) + 16 * lastPair + 2 * (kDataPairs - 1) < d;
}

u32 BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    const u32 end = m_dev_blocks - m_dwFreeBlockNum;
    return m_img_blocks < end ? m_img_blocks : end;
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

u32 BBMgr_Skip_Partition_Table::MapEntry(int s, u64 logBlk) const {
    if (!m_dwBlockMap[s] || logBlk >= m_dev_blocks)
        return BlockMap::kUnmapped;
    return m_dwBlockMap[s][logBlk];
}

void BBMgr_Skip_Partition_Table::PairStep(int s, u32& c, u32& k) const {
    const u32 listed = ListedBadBlocks(s);
    // Entries below the pair are passed over; a bad block in it moves the pair on by two.
    while (k < listed && m_blk_bad_tbl[s][k].blk_num <= u64(c) + 1) {
        const u32 bad = m_blk_bad_tbl[s][k].blk_num;
        if (bad == c || u64(bad) == u64(c) + 1)
            c += 2;
        ++k;
    }
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
    const u32 d = m_dev_blocks, ts = m_dwDevPartitionSt[1];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map)
            continue;
        m_dwFreePairCnt[s] = 0;
        BlockMap::Clear(map, d);
        const auto put = [map, d](u64 l, u32 c) {
            if (l < d)
                map[l] = c;
            if (l + 1 < d)
                map[l + 1] = c + 1;
        };
        u64 l = 0;
        u32 c = 0;
        for (int p = 0; p < 2; ++p) {
            l = m_dwDevPartitionSt[p];
            c = m_dwDevPartitionSt[p];
            const u64 end = p == 0 ? ts : u64(d) - m_dwFreeBlockNum;
            u32 k = 0;
            while (l < end) {
                PairStep(s, c, k);
                put(l, c);
                c += 2;
                l += 2;
            }
            const u64 last = u64(m_dwDevPartitionSt[p]) + m_dwDevPartitionLen[p] - 1;
            const u32 bound = p == 0 ? ts : d;
            if (m_dwDevPartitionLen[p] != 0 && MapEntry(s, last) >= bound) {
                ose::dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", int(bound), int(d),
                               int(MapEntry(s, last)));
                ose::dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", int(last + 1));
                char line[80];
                std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", p,
                              int(SocketNumChange(u32(s) + 1)));
                m_prog_api_p->EventLogPost(line);
                m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            }
        }
        // The free pairs: the good pairs after partition 1's data, up to the device end.
        const u64 tableEnd = u64(ts) + m_dwDevPartitionLen[1];
        if (tableEnd == 0 || MapEntry(s, tableEnd - 1) >= d)
            continue;
        u32 k = 0;
        while (l < d) {
            PairStep(s, c, k);
            put(l, c);
            c += 2;
            if (map[l] >= d)
                break;
            ++m_dwFreePairCnt[s];
            l += 2;
        }
    }
}

void BBMgr_Skip_Partition_Table::CountBadPairs() {
    const u32 ts = m_dwDevPartitionSt[1];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 listed = ListedBadBlocks(s);
        u32 bad = 0;
        for (u32 e = 0; e < listed; ++e) {
            const u32 blk = m_blk_bad_tbl[s][e].blk_num;
            if (blk >= ts)
                bad += 2;
            // Both blocks of one pair bad lose that pair once.
            if (blk % 2 == 0 && e + 1 < listed && m_blk_bad_tbl[s][e + 1].blk_num / 2 == blk / 2)
                ++e;
        }
        m_dwBadBlkCnt[s] = bad;
        m_dwGoodBlkCnt[s] = m_dev_blocks - ts - bad;
    }
}

int BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) {
        MapBlocks();
        CountBadPairs();
    }
    return result;
}

bool BBMgr_Skip_Partition_Table::IsTablePage(u32 blk, u32 page) const {
    const u64 ts = m_dwDevPartitionSt[1];
    if (blk < ts || blk >= ts + kTableBlocks || page >= m_blk_sz_pages)
        return false;
    // The last table pair carries tables only below the free-pair page pair and on it.
    return blk < ts + 6 || s64(page / 2) < 236 - 3 * s64(m_blk_sz_pages / 2);
}

bool BBMgr_Skip_Partition_Table::IsFreePairPage(u32 blk, u32 page) const {
    const u64 ts = m_dwDevPartitionSt[1];
    return blk >= ts + 6 && blk < ts + kTableBlocks && page % 2 == 0 &&
           s64(page / 2) == 235 - 3 * s64(m_blk_sz_pages / 2);
}

u32 BBMgr_Skip_Partition_Table::PagePairNumber(u32 blk, u32 page) const {
    return page / 2 + ((blk - m_dwDevPartitionSt[1]) / 2 * m_blk_sz_pages) / 2;
}

void BBMgr_Skip_Partition_Table::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& window) {
    // The image page first, with the base's range tests, table page or not.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!IsTablePage(blk, page) || !m_TablePages.Page(0))
        return;
    const u8* image = data[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        BuildTablePage(s, blk, page, image, m_TablePages.Page(s));
    m_TablePages.Hand(0x0F, mode, data);
}

void BBMgr_Skip_Partition_Table::BuildTablePage(int s, u32 blk, u32 page, const u8* image, u8* out) const {
    std::memcpy(out, image, m_full_page_sz_bytes);
    const u64 dataPairs = u64(m_dwDataPartitionStart) + 16 * u64(PagePairNumber(blk, page));
    const u32 sectors = m_mainarea_sz_bytes / kSectorBytes;
    if (page % 2 != 0) {
        for (u32 j = 0; j < kDataPairs; ++j)
            UpdateInfo(out + kDataPairsOddOffset + 4 * j, MapEntry(s, dataPairs + 2 * j));
        SectorCheck(out, 0);
        return;
    }
    for (u32 j = 0; j < kFixedPairs; ++j)
        UpdateInfo(out + kFixedPairsOffset + 4 * j, MapEntry(s, kFixedPairsFirst + 2 * j));
    for (u32 j = 0; j < kDataPairs; ++j)
        UpdateInfo(out + kDataPairsEvenOffset + 4 * j, MapEntry(s, dataPairs + 2 * j));
    UpdateInfo(out + kOwnPairOffset, MapEntry(s, 2 * (blk / 2)));
    UpdateInfo(out + kGoodCountOffset, m_dwGoodBlkCnt[s]);
    UpdateInfo(out + kBadCountOffset, m_dwBadBlkCnt[s]);
    if (IsFreePairPage(blk, page)) {
        const u32 pairs = m_dwFreePairCnt[s];
        UpdateInfo(out + kFreeCountOffset, pairs);
        for (u32 j = 0; j < pairs; ++j)
            UpdateInfo(out + kFreePairsOffset + 4 * j,
                       MapEntry(s, u64(m_dev_blocks) - m_dwFreeBlockNum + 2 * j));
        for (u32 sector = 0; sector < sectors; ++sector)
            SectorCheck(out, sector);
        return;
    }
    for (u32 sector : kEvenPageSectors)
        if (sector < sectors)
            SectorCheck(out, sector);
}

void BBMgr_Skip_Partition_Table::SectorCheck(u8* page, u32 sector) const {
    // The code covers the sector and the image's first three bytes of its spare chunk.
    u8 message[kSectorBytes + kChunkImageBytes];
    u8* chunk = page + m_mainarea_sz_bytes + kChunkBytes * sector;
    std::memcpy(message, page + kSectorBytes * sector, kSectorBytes);
    std::memcpy(message + kSectorBytes, chunk, kChunkImageBytes);
    Ecc_13B_BCH(message, chunk + kChunkImageBytes, int(sizeof message));
}
