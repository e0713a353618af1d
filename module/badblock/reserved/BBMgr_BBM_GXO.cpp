/*
 * Places an image in a fixed set of partitions and writes a generated page with a bad-block table
 * and a replacement table into one of them. Initialize validates the page size and partitions,
 * finds which partitions play the special roles, selects the data blocks and allocates the maps
 * and one table page per socket. After the bad blocks are read, BadBlocksReadNotify runs the steps
 * in a fixed order: fill the pages, place the partitions, build the tables and correct the maps
 * from them, then add header, sums and sector codes. PageDataGet hands out the finished pages in
 * place of image data.
 */
#include "badblock/reserved/BBMgr_BBM_GXO.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/EccGen.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/partition/PartitionWalk.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_BBM_GXO";

// The parameter names, "GXO Partition 1 Start" .. "GXO Partition 16 ID", made once: the
// reads keep no pointer, but a report names the parameter.
enum GxoField { GXO_START = 0, GXO_END = 1, GXO_SIZE = 2, GXO_ID = 3 };
// p must be below kPartitions; it is not checked here. The order of the field values is shared by
// the text list, the missing-report lines and the pointer array in ReadPartitions, so a change to
// one has to be made in all of them.
const char* GxoName(u32 p, GxoField field) {
    static char text[BBMgr_BBM_GXO::kPartitions][4][32];
    static bool made = false;
    if (!made) {
        static const char* const kField[4] = {"Start", "End", "Size", "ID"};
        for (u32 i = 0; i < BBMgr_BBM_GXO::kPartitions; ++i)
            for (u32 f = 0; f < 4; ++f)
                std::snprintf(text[i][f], sizeof text[i][f], "GXO Partition %u %s", unsigned(i + 1),
                              kField[f]);
        made = true;
    }
    return text[p][field];
}

// Where each field's missing report stands.
constexpr u16 kMissingLine[4] = {331, 332, 333, 334};

// Header fields after the signature, little-endian.
constexpr u16 kHeaderCount = 340, kHeaderA = 50, kHeaderB = 260, kHeaderC = 60;

} // namespace

BB_SCHEME_FILE(BBMgr_BBM_GXO_Register, "BBM GXO", 300, kFile, BBMgr_BBM_GXO::Construct)

BBMgr_BBM_GXO::~BBMgr_BBM_GXO() {
    ose::dbgprintf("BBMgr_BBM_GXO: dtor\n");
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    m_tablePages.Release(m_prog_api_p);
}

BadBlockMgr* BBMgr_BBM_GXO::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_BBM_GXO>(p);
}

// The table page's header and tables end at 1052 in the main area; the spare area takes
// "BM", the length, each sector's code and the sum without the codes running into them.
bool BBMgr_BBM_GXO::PageFits() const {
    if (m_mainarea_sz_bytes < kTablesEnd || m_spare_sz_bytes < 16)
        return false;
    const u32 sectors = m_mainarea_sz_bytes / ECC_SECTOR_BYTES;
    const u32 stride = m_spare_sz_bytes / sectors;
    // The last sector's 3-byte code must end before the sum in the final two spare bytes. With 4
    // sectors and 64 spare bytes the stride is 16, the last code starts at 50 and ends before 53,
    // and the limit is 62.
    return 2 + stride * (sectors - 1) + 3 <= m_spare_sz_bytes - 2;
}

void BBMgr_BBM_GXO::ReadPartitions() {
    for (u32 i = 0; i < kPartitions; ++i) {
        u32* const fields[4] = {&m_dwPartitionStart[i], &m_dwPartitionEnd[i], &m_dwPartitionLength[i],
                                &m_dwPartitionID[i]};
        for (u32 f = 0; f < 4; ++f)
            SFValueGetPrivate(GxoName(i, GxoField(f)), fields[f], kMissingLine[f], kFile);
        m_dwPartitionSize[i] = m_dwPartitionEnd[i] - m_dwPartitionStart[i] + 1;
        // An End of 0xFFFFFFFF is exempt from the device limit. Any other End above the block
        // count stops the reading, and the partitions after it are not read.
        if (m_dwPartitionEnd[i] > m_dev_blocks && m_dwPartitionEnd[i] != 0xFFFFFFFF) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 339, kFile,
                                         "Partition End Address exceeds device ID.");
            return;
        }
    }
}

// The first partition with a matching ID takes the role; later ones with the same ID are ignored.
// Two roles are found by position: IPL is the partition after MB, and SBT the one after the first
// RO. With MB at index 2 and RO at index 5, IPL is 3 and SBT is 6.
void BBMgr_BBM_GXO::FindRoles() {
    m_dwMBPart = m_dwIPLPart = m_dwSOPart = m_dwSBTPart = kNone;
    for (u32 i = 0; i < kPartitions; ++i) {
        if (m_dwMBPart != kNone && m_dwSOPart != kNone && m_dwSBTPart != kNone)
            break;
        const u32 id = m_dwPartitionID[i];
        if (id == kIdMB && m_dwMBPart == kNone)
            m_dwMBPart = i;
        else if (id == kIdSO && m_dwSOPart == kNone)
            m_dwSOPart = i;
        else if (id == kIdRO && m_dwSBTPart == kNone) {
            if (i + 1 < kPartitions)
                m_dwSBTPart = i + 1;
            else
                m_prog_api_p->EventLogPost("Please Add SBT area\n");
        }
    }
    if (m_dwMBPart != kNone)
        m_dwIPLPart = m_dwMBPart + 1;
    // Only logged: initialization goes on, so code that uses a role has to test it with Has first.
    if (m_dwSBTPart == kNone || m_dwMBPart == kNone || m_dwSOPart == kNone)
        m_prog_api_p->EventLogPost("Error : at least One of partition is incorrect\n");
}

void BBMgr_BBM_GXO::Initialize() {
    BadBlockMgr::Initialize();
    // Comes before the reads and allocations, because the page generator writes at fixed offsets
    // and relies on this fit without testing it again.
    if (!PageFits()) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 326, kFile, "Page Size is not supported");
        return;
    }
    ReadPartitions();
    const PartitionTable table = Table();
    Partitions::Limits limits;
    limits.ascending = true;
    Partitions::Check(*this, table, limits, ErrorSite{340, kFile});
    FindRoles();
    // Replacements and image data would share the spare-block area's blocks.
    if (Has(m_dwSBTPart) && m_dwPartitionLength[m_dwSBTPart] != 0) {
        // The SBT partition must be given with Length 0: its blocks are handed out as replacements
        // and cannot hold image data too.
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 340, kFile, "Partition Length is invalid value.");
        return;
    }
    // The tables go into the MB partition's data blocks; an image that ends before them
    // would leave the host no window there, and the tables unwritten without a word.
    if (Has(m_dwMBPart)) {
        const u32 imageBlocks = ImageBlocksFromSize(*this);
        const u64 tablesEnd = u64(m_dwPartitionStart[m_dwMBPart]) + m_dwPartitionLength[m_dwMBPart];
        // With MB at block 4 and length 2 the tables end at 6, so a 5-block image is refused and a
        // 6-block one passes. An image size of 0 blocks skips the test.
        if (imageBlocks > 0 && imageBlocks < tablesEnd) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 345, kFile,
                                         "Image does not reach the BBT blocks.");
            return;
        }
    }
    PartitionSelection::ApplyGapRule(m_prog_api_p, table, m_dev_blocks, m_dwPartitionGap);
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{361, kFile});
    m_tablePages.AllocateFromHost(m_prog_api_p, m_page_sz_bytes, ErrorSite{366, kFile});
    // Selects only the data blocks of each partition, Start to Start + Length - 1. Length 0 has to
    // be skipped, since its last block would fall before Start.
    for (u32 i = kPartitions; i-- > 0;) {
        if (!table.Used(i) || m_dwPartitionLength[i] == 0)
            continue;
        PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, m_dwPartitionStart[i],
                                   m_dwPartitionStart[i] + m_dwPartitionLength[i] - 1);
        m_prog_api_p->SectorSelectCommit();
    }
}

// Tests the first two blocks of the IPL partition and returns one bit per socket, bit s for socket
// s; 0 also when there is no IPL partition.
u8 BBMgr_BBM_GXO::CheckIPLIsBad() const {
    if (!Has(m_dwIPLPart))
        return 0;
    const u32 first = m_dwPartitionStart[m_dwIPLPart];
    u8 mask = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (IsListedBad(s, first) || IsListedBad(s, first + 1))
            mask = u8(mask | (1u << s));
    return mask;
}

bool BBMgr_BBM_GXO::MapBlocks() {
    PartitionWalkRules rules{"Not enough blocks in partition %d on SKT %d \n", false, 0,
                             ErrorSite{678, kFile}};
    u32* counts[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        counts[s] = m_dwPartitionBadBlks[s];
    return PartitionWalk::MapSockets(*this, Table(), rules, m_dwBlockMap, counts);
}

// Fills both tables for each socket and returns true when a missing replacement was answered with
// 0. It must run after MapBlocks, because it overwrites part of the maps built there.
bool BBMgr_BBM_GXO::MakeBBTSBTAndMap() {
    bool refusedAnswer = false;
    // Without both partitions the range is empty (0 to 0): no block is replaced and the maps stay
    // as they are, but the bad-block table is still filled. The bounds are capped at kTableBlocks,
    // since the tables have no entries beyond it.
    const bool replaced = Has(m_dwSOPart) && Has(m_dwSBTPart);
    const u32 rangeStart = replaced ? m_dwPartitionStart[m_dwSOPart] : 0;
    const u32 rangeEnd = replaced ? std::min(m_dwPartitionStart[m_dwSBTPart], kTableBlocks) : 0;
    const u32 areaStart = Has(m_dwSBTPart) ? m_dwPartitionStart[m_dwSBTPart] : 0;
    const u32 areaEnd = Has(m_dwSBTPart) ? std::min(m_dwPartitionEnd[m_dwSBTPart], kTableBlocks) : 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* page = m_tablePages.Page(s);
        if (!page)
            continue;
        u8* bbt = page + kBbtOffset;
        u8* sbt = page + kSbtOffset;
        // One byte per block: 0xFF good, 0x00 bad, 0x01 bad but replaced. The second table holds
        // two bytes per block, and 0xFFFF there means no entry.
        std::memset(bbt, 0xFF, kTableBlocks);
        std::memset(sbt, 0xFF, 2 * kTableBlocks);
        for (u32 k = 0; k < ListedBadBlocks(s); ++k)
            if (m_blk_bad_tbl[s][k].blk_num < kTableBlocks)
                bbt[m_blk_bad_tbl[s][k].blk_num] = 0x00;
        // Bad blocks inside the spare area are marked 0x0000 in the second table and are never
        // chosen as replacements.
        for (u32 c = areaStart; c < areaEnd; ++c)
            if (bbt[c] == 0x00)
                StoreLE16(sbt + 2 * c, 0x0000);
        // n is the rank of the good spare block to use next. Used spares keep 0xFF in the first
        // table, so only this rank stops one from being given out twice. With spares from 100 and
        // 101 bad, bad blocks 50 and 60 get 100 and 102.
        u32 n = 1;
        for (u32 b = rangeStart; b < rangeEnd; ++b) {
            if (bbt[b] == 0xFF)
                continue;
            u32 c = areaStart, good = 0;
            for (; c < areaEnd; ++c)
                if (bbt[c] == 0xFF && ++good == n)
                    break;
            if (c < areaEnd) {
                bbt[b] = 0x01;
                // The link is stored both ways: the bad block's entry names its spare, and the
                // spare's entry names the block it stands for.
                StoreLE16(sbt + 2 * b, u16(c));
                StoreLE16(sbt + 2 * c, u16(b));
                ++n;
                continue;
            }
            // A block left without a spare keeps 0x00 and no link, and n does not advance. The
            // loop goes on, so every such block is reported.
            char line[100];
            std::snprintf(line, sizeof line,
                          "Fetal error, unable find replacment for block: Dut %d blk %d => \n", s, int(b));
            m_prog_api_p->EventLogPost(line);
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0xDEAD, 17) == 0)
                refusedAnswer = true;
        }
        if (!m_dwBlockMap[s])
            continue;
        // Replaces the placement of MapBlocks in this range: a good block stays at its own number
        // instead of shifting past bad ones, and a replaced block goes to its spare.
        for (u32 b = rangeStart; b < rangeEnd; ++b)
            m_dwBlockMap[s][b] = bbt[b] == 0xFF ? b : LoadLE16(sbt + 2 * b);
    }
    return refusedAnswer;
}

// The order of the writes matters, as later values cover earlier ones. The header sum takes in the
// two table sums, the sector codes need the main area complete, and the spare sum covers the
// codes.
void BBMgr_BBM_GXO::GenBBTPage() {
    const u32 sectors = m_mainarea_sz_bytes / ECC_SECTOR_BYTES;
    const u32 stride = m_spare_sz_bytes / sectors;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* page = m_tablePages.Page(s);
        if (!page)
            continue;
        page[0] = 0x42;
        page[1] = 0x42;
        page[2] = 0x4D;
        page[3] = 0x00;
        StoreLE32(page + 4, kBbtOffset);
        StoreLE32(page + 8, kSbtOffset);
        StoreLE16(page + 12, kHeaderCount);
        StoreLE16(page + 14, kHeaderA);
        StoreLE16(page + 16, kHeaderB);
        StoreLE16(page + 18, kHeaderC);
        StoreLE32(page + 20, ByteSum32(page + kBbtOffset, kTableBlocks));
        StoreLE32(page + 24, ByteSum32(page + kSbtOffset, 2 * kTableBlocks));
        StoreLE32(page + 28, ByteSum32(page, 28));
        u8* spare = page + m_mainarea_sz_bytes;
        spare[6] = 0x42;
        spare[7] = 0x4D;
        spare[8] = spare[9] = 0x00;
        StoreLE32(spare + 12, kTablesEnd);
        // With 4 sectors and a stride of 16 the codes start at spare bytes 2, 18, 34 and 50.
        for (u32 i = 0; i < sectors; ++i)
            EccGen_S(page + ECC_SECTOR_BYTES * i, spare + 2 + stride * i);
        StoreLE16(spare + m_spare_sz_bytes - 2, u16(ByteSum32(spare, m_spare_sz_bytes - 2)));
    }
}

int BBMgr_BBM_GXO::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    bool refusedAnswer = false;
    // The pages are refilled on every notification. Bytes the generator does not write stay 0xFF,
    // and they count in the sector codes and the spare sum, so leftovers of an earlier run would
    // change both.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_tablePages.Page(s))
            std::memset(m_tablePages.Page(s), 0xFF, m_tablePages.PageBytes());
    const u8 mask = CheckIPLIsBad();
    if (mask) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(mask & (1u << s)))
                continue;
            char line[64];
            std::snprintf(line, sizeof line, "%d socket at least one of blk 27 or 28 is bad!!!\n",
                          HostSocket(s));
            m_prog_api_p->EventLogPost(line);
        }
        // One call covers all affected sockets through the mask, unlike the replacement errors,
        // which are raised socket by socket.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, mask, 0, 1) == 0)
            refusedAnswer = true;
    }
    // The partition walk runs only if the base class accepted the lists; the tables and pages
    // below are made in either case. A refusal is remembered rather than returned at once, so the
    // remaining steps still run.
    if (result == 0 && MapBlocks())
        refusedAnswer = true;
    if (MakeBBTSBTAndMap())
        refusedAnswer = true;
    GenBBTPage();
    // The base class's own result takes precedence over a refusal noted here.
    if (result != 0)
        return result;
    return refusedAnswer ? 1 : 0;
}

void BBMgr_BBM_GXO::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

void BBMgr_BBM_GXO::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    // The base class sets mode, data and window first; in the MB partition the data pointers are
    // then replaced.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!Has(m_dwMBPart) || blk < m_dwPartitionStart[m_dwMBPart] || blk > m_dwPartitionEnd[m_dwMBPart])
        return;
    // Only page 0 of each MB block carries the tables. The other pages get null pointers, so image
    // data for them is not passed on.
    if (page != 0) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = nullptr;
        return;
    }
    m_tablePages.Hand(0x0F, mode, data);
}
