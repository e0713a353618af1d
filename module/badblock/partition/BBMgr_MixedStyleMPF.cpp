/*
 * Places an image on a device split into partitions that each treat bad blocks in their own way:
 * data stays in place, skips upward, or lies in a block that also carries a bad-block table.
 * Initialize must run first, since it fills the arrays FindPartition uses for both
 * BlockNumTranslate and PageDataGet. Those two go through Swapped as well, so that address and
 * data of a block always change places together. For reading a table back, BB_InitialHandleBBMark
 * clears the state, BB_TableAnalyzeResult collects pages, and BB_GetBadBlockInfo releases the map
 * once every active socket has its last page.
 */
#include "BBMgr_MixedStyleMPF.h"

#include "LM_Phapi.h"
#include "PartitionTable.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TablePages.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_MixedStyleMPF";
constexpr u32 kCurOpProgram = 3;
constexpr u32 kCurOpVerifyAfterProgram = 10;
constexpr u32 kAttrNoPadding = 0x80;
constexpr u32 kAttrStyleMask = 0x7F;
constexpr u32 kAttrLimitByRule = 0xFFFF;

// The blank-check answer is worked out once per module load and kept for every later
// object of the class.
bool s_disturbKnown = false;
int s_disturbValue = 0;
} // namespace

BB_SCHEME_FILE(BBMgr_MixedStyleMPF_Register, "Mixed style Multiple Partition", 156, kFile,
               BBMgr_MixedStyleMPF::Construct)

// The layout of the object is the module's own (the field's tables are shared, not held);
// it only has to fit the size the host sets aside for it.
static_assert(sizeof(BBMgr_MixedStyleMPF) <= 6808, "scheme object larger than its aligned buffer");

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                         u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                         u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_BBTablepages(0), m_BBTablepagesPerBlock(0), m_BadBlockInfo_p(nullptr), m_dwBBMarkLocation(0),
      m_bbmarkmask(0xFF00), m_dwBBMapBlock(kNone), m_pSwapPageBuf(nullptr) {
    // With Start at kNone no partition counts as used, so until Initialize has run FindPartition
    // finds nothing and BlockNumTranslate places no block.
    for (u32 p = 0; p < kPartitions; ++p) {
        m_dwPartitionDataStart[p] = m_dwPartitionStart[p] = m_dwPartitionEnd[p] = kNone;
        m_dwPartitionLength[p] = 0;
        m_dwPartitionStyle[p] = STYLE_SKIP;
        m_dwPartitionMaxBB[p] = 0;
        m_bNoPadding[p] = false;
    }
    // Page numbers start at 0, so -1 stands for no table page read yet.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        m_iTablePageRead[s] = -1;
    ose::dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    ose::dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    if (m_BadBlockInfo_p)
        m_prog_api_p->Free(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
    m_pTablePageBuf.Release(m_prog_api_p);
    if (m_pSwapPageBuf)
        m_prog_api_p->Free(m_pSwapPageBuf);
    m_pSwapPageBuf = nullptr;
}

BadBlockMgr* BBMgr_MixedStyleMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MixedStyleMPF>(p);
}

// End plays no part here: a partition with a Start and a Length but no End still counts as used.
bool BBMgr_MixedStyleMPF::IsPartitionUsed(u32 n) const {
    return n < kPartitions && m_dwPartitionStart[n] != kNone && m_dwPartitionLength[n] != 0 &&
           m_dwPartitionLength[n] != kNone;
}

// Start, End, Length, then the style and the limit from the Attribute; a Style or maxBB
// parameter counts only with the value 0xFFFFFFFF, any other value is taken as absent.
void BBMgr_MixedStyleMPF::ReadPartition(u32 p) {
    char name[48];
    auto get = [&](const char* field, u32& out) {
        std::snprintf(name, sizeof name, "QMP Partition %u %s", unsigned(p + 1), field);
        return m_prog_api_p->SFValueGet(name, &out);
    };
    u32 v = 0;
    m_dwPartitionStart[p] = get("Start", v) ? v : kNone;
    m_dwPartitionDataStart[p] = m_dwPartitionStart[p];
    m_dwPartitionEnd[p] = get("End", v) ? v : kNone;
    m_dwPartitionLength[p] = get("Length", v) ? v : 0;

    // The low seven bits are the style, bit 7 is no-padding and the upper half is the bad-block
    // limit. 0x00050081 gives style 1, no padding and a limit of 5. A low byte of 0xFF leaves
    // style and padding at their defaults, and an upper half of 0xFFFF has the limit computed
    // below.
    u32 attribute = 0xFFFFFFFF;
    const bool hasAttribute = get("Attribute", v);
    if (hasAttribute)
        attribute = v;
    u32 style = STYLE_SKIP;
    bool noPadding = false;
    if (hasAttribute && (attribute & 0xFF) != 0xFF) {
        style = attribute & kAttrStyleMask;
        noPadding = (attribute & kAttrNoPadding) != 0;
    }
    if (get("Style", v) && v == 0xFFFFFFFF)
        style = v;
    m_dwPartitionStyle[p] = style;
    m_bNoPadding[p] = noPadding;

    const u32 start = m_dwPartitionStart[p], end = m_dwPartitionEnd[p], length = m_dwPartitionLength[p];
    // For Start 10, End 29 and Length 16 the skipping styles get 4, the spare blocks; STYLE_NONE
    // gets 19, so one good block is enough, and STYLE_MAP_NONE gets 18, which leaves two. For an
    // unused partition the unsigned arithmetic may wrap, but BadBlocksReadNotify drops that
    // result.
    u32 limit;
    if (hasAttribute && (attribute >> 16) != kAttrLimitByRule)
        limit = attribute >> 16;
    else if (style == STYLE_NONE)
        limit = end - start;
    else if (style == STYLE_MAP_NONE)
        limit = end == start ? 0 : end - start - 1;
    else
        limit = end - start - length + 1;
    // The one value accepted lifts the limit altogether; AllowedBadBlocks still caps it for the
    // skipping styles.
    if (get("maxBB", v) && v == 0xFFFFFFFF)
        limit = v;
    m_dwPartitionMaxBB[p] = limit;
}

// A used partition must lie on the device, its Start at or before its End, its data
// within it and its blocks apart from every other one's.
void BBMgr_MixedStyleMPF::CheckPartitions() {
    for (u32 p = 0; p < kPartitions; ++p) {
        // An End of m_dev_blocks would place data on a block the device does not have.
        if (IsPartitionUsed(p) && m_dwPartitionEnd[p] != kNone && m_dwPartitionEnd[p] >= m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition End Address exceeds device size.");
            return;
        }
    }
    // The shared check gets device addresses, not the shifted data starts: partitions moved
    // together in the image must still be apart on the device.
    u32 start[kPartitions], end[kPartitions], length[kPartitions], size[kPartitions];
    for (u32 p = 0; p < kPartitions; ++p) {
        const bool used = IsPartitionUsed(p);
        start[p] = used ? m_dwPartitionStart[p] : PartitionTable::kUnused;
        end[p] = used ? m_dwPartitionEnd[p] : PartitionTable::kUnused;
        length[p] = used ? m_dwPartitionLength[p] : 0;
        size[p] = end[p] - start[p] + 1;
    }
    const PartitionTable table{start, end, length, size, kPartitions};
    Partitions::Check(*this, table, Partitions::Limits{}, ErrorSite{__LINE__, kFile});
}

void BBMgr_MixedStyleMPF::Initialize() {
    BadBlockMgr::Initialize();
    // With kNone, Swapped returns each block unchanged, so a map block left from an earlier
    // Initialize cannot act while the partitions are read again.
    m_dwBBMapBlock = kNone;
    m_pTablePageBuf.AllocateFromHost(m_prog_api_p, m_full_page_sz_bytes, ErrorSite{__LINE__, kFile});
    if (!m_pSwapPageBuf) {
        m_pSwapPageBuf = static_cast<u8*>(m_prog_api_p->Malloc(m_full_page_sz_bytes));
        if (!m_pSwapPageBuf) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return;
        }
    }

    for (u32 p = 0; p < kPartitions; ++p)
        ReadPartition(p);
    // A no-padding partition has no image blocks for its spare ones, so partitions that start
    // later on the device move down in the image. With Start 0, End 19 and Length 16 the reserve
    // is 4, and a partition at device block 20 takes its data from image block 16 on. Reserves of
    // several such partitions add up. This needs all partitions read first, and ReadPartition
    // resets the data start, so a second Initialize does not subtract twice.
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j) || !m_bNoPadding[j])
            continue;
        const u32 reserve = m_dwPartitionEnd[j] - m_dwPartitionStart[j] - m_dwPartitionLength[j] + 1;
        for (u32 k = 0; k < kPartitions; ++k)
            if (IsPartitionUsed(k) && m_dwPartitionStart[k] > m_dwPartitionStart[j])
                m_dwPartitionDataStart[k] -= reserve;
    }

    CheckPartitions();
    for (u32 p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p))
            continue;
        char line[256];
        int n =
            std::snprintf(line, sizeof line,
                          "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                          int(p), unsigned(m_dwPartitionStart[p]), unsigned(m_dwPartitionEnd[p]),
                          unsigned(m_dwPartitionLength[p]), int(m_dwPartitionDataStart[p]));
        if (m_bNoPadding[p])
            n += std::snprintf(line + n, sizeof line - std::size_t(n), "NO PADDING ");
        std::snprintf(line + n, sizeof line - std::size_t(n), "style = 0x%X, maxBB = #%d [IN BLOCK]\n",
                      unsigned(m_dwPartitionStyle[p]), int(m_dwPartitionMaxBB[p]));
        m_prog_api_p->EventLogPost(line);
    }
    m_prog_api_p->EventLogPost(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");

    // Only the partitions' data stay in the program selection; the last data block of a
    // table partition becomes the map block, written first.
    const u32 blocks = NumBlocksProgGet();
    // b is an image block, so the data starts must already be shifted. Data blocks of styles
    // without a table keep the selection the user made, while those of a table partition are
    // selected even if the user left them out.
    for (u32 b = 0; b < blocks; ++b) {
        const u32 p = FindPartition(b);
        if (p == kNoPartition) {
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
            m_prog_api_p->SectorSelectCommit();
        } else if (m_dwPartitionStyle[p] == STYLE_MAP_SKIP || m_dwPartitionStyle[p] == STYLE_MAP_NONE) {
            // Later hits overwrite earlier ones, so the highest one stays. It is an image block
            // number, which is what Swapped compares with.
            m_dwBBMapBlock = b;
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
            m_prog_api_p->SectorSelectCommit();
        }
    }

    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
        if (!m_BadBlockInfo_p) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                         "assert failed: m_BadBlockInfo_p");
            return;
        }
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }

    m_bbmarkmask = 0xFF00;
    // A byte offset from the start of the page. The page is first cut to whole sectors, so a
    // remainder shorter than a sector does not shift it: if sectors were 528 bytes, a 4224-byte
    // page would give 8 * 528 - 15 = 4209.
    m_dwBBMarkLocation =
        (m_full_page_sz_bytes / kRs520TablePages.sectorBytes) * kRs520TablePages.sectorBytes - 15;
    if (m_dev_word_size == 2)
        m_prog_api_p->EventLogPost("Warning: Mixed style for 16bit device has not been implemented yet. Only "
                                   "support remapping function under 16bit mode.\n");

    m_BBTablepagesPerBlock = TablePages::PagesPerCopy(*this);
    const u32 map = MapPartition();
    // Each data block of the table partition holds one copy, so 2 pages per copy and a Length of 4
    // make 8 pages to offer. Without a table partition the count is 0 and BB_TableQueryPage
    // declines every index.
    m_BBTablepages = map == kNoPartition ? 0 : m_BBTablepagesPerBlock * m_dwPartitionLength[map];
    ose::dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", int(m_BBTablepagesPerBlock),
                   int(m_BBTablepages));

    char line[96];
    std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  int((m_dwBBMarkLocation - m_mainarea_sz_words) / m_dev_word_size), unsigned(m_bbmarkmask));
    m_prog_api_p->EventLogPost(line);
}

// The device block of image block blk is d = blk - data start + Start, so a partition
// moved down by a no-padding partition before it is found from its first image block on.
u32 BBMgr_MixedStyleMPF::FindPartition(u32 blk) const {
    for (u32 p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p))
            continue;
        const u32 start = m_dwPartitionStart[p], end = m_dwPartitionEnd[p];
        // With data start 16 and Start 20, image block 16 gives device block 20, while image block
        // 15 gives 19, which lies below Start and is rejected by the range test.
        const u32 d = blk - m_dwPartitionDataStart[p] + start;
        if (d < start || d > end)
            continue;
        // STYLE_MAP_SKIP fills its partition from the top: with End 1023 and Length 4 the data
        // blocks are 1020 to 1023. The other styles use the first Length blocks from Start.
        const bool inData = m_dwPartitionStyle[p] == STYLE_MAP_SKIP ? end - m_dwPartitionLength[p] < d
                                                                    : d - start < m_dwPartitionLength[p];
        if (inData)
            return p;
    }
    return kNoPartition;
}

// When several partitions have a table style, the lowest-numbered one supplies the copies that are
// read back.
u32 BBMgr_MixedStyleMPF::MapPartition() const {
    for (u32 p = 0; p < kPartitions; ++p)
        if (IsPartitionUsed(p) &&
            (m_dwPartitionStyle[p] == STYLE_MAP_SKIP || m_dwPartitionStyle[p] == STYLE_MAP_NONE))
            return p;
    return kNoPartition;
}

// While programming and the verify after it, block 0 and the map block trade places in
// the engine's block loop, so the map block is written first. Only while block 0 carries
// data: otherwise the engine, which skips a deselected block 0, would never reach the map
// block's data.
u32 BBMgr_MixedStyleMPF::Swapped(u32 blk) const {
    // The exchange is its own inverse: with map block 1020, block 0 gives 1020 and 1020 gives 0.
    // The operation is looked up on each call, so the same block number can lead elsewhere in a
    // plain read than during programming.
    if (m_dwBBMapBlock == kNone || (blk != 0 && blk != m_dwBBMapBlock))
        return blk;
    const u32 op = *m_prog_api_p->CurOperationGet();
    if (op != kCurOpProgram && op != kCurOpVerifyAfterProgram)
        return blk;
    if (FindPartition(0) == kNoPartition)
        return blk;
    return blk == 0 ? m_dwBBMapBlock : 0;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    logBlk = Swapped(logBlk);
    const u32 p = FindPartition(logBlk);
    // A block in no partition is placed nowhere: the engine leaves every socket out of it
    // and a read gives erased bytes.
    if (p == kNoPartition) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            phys[s] = kNone;
        return;
    }
    const u32 d = logBlk - m_dwPartitionDataStart[p] + m_dwPartitionStart[p];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = d;
    // For the two in-place styles d is final even where that block is bad; PageDataGet then
    // withholds the data from the socket concerned.
    switch (m_dwPartitionStyle[p]) {
    case STYLE_NONE:
    case STYLE_MAP_NONE:
        break;
    case STYLE_SKIP:
        BlockNumTranslate_Skip(d, phys, m_dwPartitionStart[p]);
        break;
    case STYLE_MAP_SKIP:
        Skip_Rev(d, phys, m_dwPartitionEnd[p]);
        break;
    // Initialize only logs the style, so an unsupported one raises its error here, at the first
    // translation of a block in that partition.
    default:
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
}

// Block End - i goes to the (i + 1)-th good block counted downward from End.
void BBMgr_MixedStyleMPF::Skip_Rev(u32 logBlk, u32 phys[4], u32 endBlk) {
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 listed = ListedBadBlocks(s);
        // Each pass counts the bad blocks in c..hi and moves c down by that many, then looks only
        // at the blocks newly passed over. With End 1023, blocks 1022 and 1021 bad and logBlk
        // 1022, c goes to 1021, then 1020, where the count is 0: 1020 is the second good block
        // from the top.
        u32 c = logBlk, hi = endBlk, passed;
        do {
            passed = 0;
            for (u32 e = 0; e < listed; ++e) {
                const u32 b = m_blk_bad_tbl[s][e].blk_num;
                if (b >= c && b <= hi)
                    ++passed;
            }
            // Must come before c moves, as it marks the lowest block already counted; otherwise
            // bad blocks would be missed.
            hi = c - 1;
            c -= passed;
        } while (passed > 0);
        phys[s] = c;
        // Stepping below block 0 wraps to a huge unsigned number, so this one test catches it. An
        // inactive socket may hold such a value without an error.
        if (c >= m_dev_blocks && (active & (1u << s))) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
            return;
        }
    }
}

void BBMgr_MixedStyleMPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& window) {
    const u32 other = Swapped(blk);
    if (other != blk) {
        // The other block's page straight from the image: the window holds this block's.
        mode = DATA_MODE_SHARED;
        // The fill leaves the spare area, and a page the image does not supply, as erased bytes.
        std::memset(m_pSwapPageBuf, 0xFF, m_full_page_sz_bytes);
        u8* dst = m_pSwapPageBuf;
        // Computed in 64 bits because the product can exceed the 32-bit offset ImageBufGet takes;
        // beyond that range the page stays at 0xFF.
        const u64 offset = (u64(page) + u64(other) * m_blk_sz_pages) * m_page_sz_bytes;
        if (offset <= 0xFFFFFFFFu)
            m_prog_api_p->ImageBufGet(u32(offset), &dst, m_page_sz_bytes);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pSwapPageBuf;
        // From here on the partition, the bad-block test and the table page follow the block whose
        // data is delivered, matching the address BlockNumTranslate gives for the same request.
        blk = other;
    } else {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    }
    const u32 p = FindPartition(blk);
    if (p == kNoPartition)
        return;
    const u32 d = blk - m_dwPartitionDataStart[p] + m_dwPartitionStart[p];
    const u32 style = m_dwPartitionStyle[p];
    // Nothing is moved in these styles, so a socket whose block is bad gets a null page. This
    // comes before the table step, which passes over null entries.
    if (style == STYLE_NONE || style == STYLE_MAP_NONE) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (IsListedBad(s, d)) {
                mode = DATA_MODE_PER_DUT;
                data[s] = nullptr;
            }
        }
    }
    // One table byte covers four blocks. With a main area of 2048 bytes a page covers 8192 blocks,
    // so on a 1024-block device page 0 passes and page 1 does not; pages that fail the test keep
    // their image data.
    const bool tablePage = u64(m_dev_blocks) >= u64(page) * 4 * m_mainarea_sz_bytes;
    if ((style == STYLE_MAP_SKIP || style == STYLE_MAP_NONE) && tablePage) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!data[s])
                continue;
            // Each socket has a buffer of its own because its list of bad blocks, and so its
            // table, can differ.
            u8* buffer = m_pTablePageBuf.Page(s);
            TablePages::Write(kRs520TablePages, *this, s, page, d == m_dev_blocks - 1, data[s], buffer);
            data[s] = buffer;
        }
    }
}

// For the skipping styles a bad block beyond the reserve would push the data past the
// partition's end, onto a neighbour's blocks: the reserve bounds the limit.
u32 BBMgr_MixedStyleMPF::AllowedBadBlocks(u32 p) const {
    const u32 limit = m_dwPartitionMaxBB[p];
    const u32 style = m_dwPartitionStyle[p];
    if (style != STYLE_SKIP && style != STYLE_MAP_SKIP)
        return limit;
    // Start 10, End 29 and Length 16 leave a reserve of 4: a configured limit of 10 is cut to 4,
    // while a limit of 2 stays. In-place styles need no such cap, as their data never moves.
    const u32 reserve = m_dwPartitionEnd[p] - m_dwPartitionStart[p] + 1 - m_dwPartitionLength[p];
    return limit < reserve ? limit : reserve;
}

int BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 counts[kPartitions] = {};
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            for (u32 p = 0; p < kPartitions; ++p) {
                if (IsPartitionUsed(p) && m_dwPartitionStart[p] <= b && b <= m_dwPartitionEnd[p]) {
                    ++counts[p];
                    // CheckPartitions requires the partitions to be disjoint, so a block belongs
                    // to the first match alone.
                    break;
                }
            }
        }
        for (u32 p = 0; p < kPartitions; ++p) {
            const u32 allowed = AllowedBadBlocks(p);
            if (!IsPartitionUsed(p) || counts[p] <= allowed)
                continue;
            char line[128];
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                          int(counts[p]), int(p), s, int(allowed));
            m_prog_api_p->EventLogPost(line);
            // A zero answer ends the check with failure; any other goes on, so further partitions
            // and sockets can still be reported.
            if (m_prog_api_p->MisCompare(AlgorithmTypes::BBCHECK, u8(1u << s), 0, 1) == 0)
                return 1;
        }
    }
    return 0;
}

void BBMgr_MixedStyleMPF::ResetForTest() {
    s_disturbKnown = false;
    s_disturbValue = 0;
}

// Ask only after Initialize: before it no partition is used, and the resulting 0 would be kept.
// The answer is 1 when an in-place style is used, since PageDataGet then leaves out sockets with a
// bad block.
int BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    if (!s_disturbKnown) {
        s_disturbValue = 0;
        for (u32 p = 0; p < kPartitions; ++p)
            if (IsPartitionUsed(p) &&
                (m_dwPartitionStyle[p] == STYLE_NONE || m_dwPartitionStyle[p] == STYLE_MAP_NONE))
                s_disturbValue = 1;
        s_disturbKnown = true;
    }
    return s_disturbValue;
}

BadBlockMgr::BBMARK_STYLE_E BBMgr_MixedStyleMPF::BB_QueryStyle() {
    return MapPartition() == kNoPartition ? BBMARK_DEFAULT : BBMARK_TABLE;
}

// Clearing both the map and the page marks keeps a new read that fails from being answered with
// the result of an earlier one.
int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        m_iTablePageRead[s] = -1;
    if (m_BadBlockInfo_p)
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// The copies lie in the partition's data blocks (the top Length blocks for style 2), read
// as physical blocks.
int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || i >= int(m_BBTablepages) || m_BBTablepagesPerBlock == 0)
        return 0;
    const u32 p = MapPartition();
    if (p == kNoPartition)
        return 0;
    // Indexes run through all pages of one copy before the next. With 2 pages per copy, Length 4
    // and End 1023, i = 5 is page 1 of copy 2, which STYLE_MAP_SKIP places on block 1023 - 4 + 2 +
    // 1 = 1022.
    page = int(u32(i) % m_BBTablepagesPerBlock);
    const u32 c = u32(i) / m_BBTablepagesPerBlock;
    if (m_dwPartitionStyle[p] == STYLE_MAP_NONE)
        blk = int(m_dwPartitionStart[p] + c);
    else
        blk = int(m_dwPartitionEnd[p] - m_BBTablepages / m_BBTablepagesPerBlock + c + 1);
    ose::dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", blk, page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || i >= int(m_BBTablepages) || !data || !m_BadBlockInfo_p || !m_pTablePageBuf.Page(0) ||
        m_BBTablepagesPerBlock == 0)
        return 0;
    const u16 active = ::ActiveDUTMaskGet();
    // The page number within its copy, whichever copy it came from, so a page that fails in one
    // copy can still be supplied by another.
    const int q = int(u32(i) % m_BBTablepagesPerBlock);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || !data[s])
            continue;
        switch (TablePages::Read(kRs520TablePages, *this, s, u32(q), data[s], m_pTablePageBuf.Page(s),
                                 m_BadBlockInfo_p)) {
        // Keeps the highest page number read well; the same page from a later copy does not lower
        // it.
        case TablePages::TABLE_PAGE_OK:
            if (q > m_iTablePageRead[s])
                m_iTablePageRead[s] = q;
            break;
        case TablePages::TABLE_PAGE_SIGNATURE_ERROR:
            ose::dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
            break;
        case TablePages::TABLE_PAGE_ECC_ERROR:
            ose::dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
            break;
        case TablePages::TABLE_PAGE_BEYOND_DEVICE:
            break;
        }
    }
    // Page errors do not show in this result; whether the table is complete is decided in
    // BB_GetBadBlockInfo.
    return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(u8* map) {
    if (!map || !m_BadBlockInfo_p)
        return 0;
    const u16 active = ::ActiveDUTMaskGet();
    // With 2 pages per copy each active socket must have reached page 1; one that has not makes
    // the whole call return 0 and leaves the caller's map untouched. The map is shared by the
    // sockets, one byte per device block, so the caller's buffer must hold m_dev_blocks bytes.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) && m_iTablePageRead[s] < int(m_BBTablepagesPerBlock) - 1)
            return 0;
    std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
