/*
 * Programs a device split into a code area, which skips bad blocks from block 0 on, and a file
 * system area cut into regions with a table block each. Initialize reads the partition parameters,
 * bounds them, allocates and sets the program selection, in that order. Once the bad blocks are
 * known, BadBlocksReadNotify checks the sockets and fills m_dwBlockMap and the regions' bad-block
 * counts. BlockNumTranslate looks blocks up there, and PageDataGet writes the same numbers into
 * header, list and table pages for each socket, so those pages depend on the maps being built
 * first.
 */
#include "badblock/mediatek/BBMgr_MTK.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/mediatek/MtkRegions.h"
#include "badblock/mediatek/MtkSpareLayout.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MTK";
constexpr u32 kUnused = 0xFFFFFFFF;
constexpr u32 kMinMainBytes = 512;
// Boot header: six entries for logical blocks 1-6 at bytes 50-61 of each 64-byte chunk
// of the first sector.
constexpr u32 kHeaderChunk = 64, kHeaderBytes = 512, kHeaderEntries = 50, kHeaderBlocks = 6;
// Partition list page: ten block/flag pairs from byte 8, the count - 1 at 88.
constexpr u32 kListFields = 8, kListPairs = 10, kListCount = 88;
const u8 kListFlag[4] = {0x45, 0x4E, 0x46, 0x42};
// Region table page: the region's value at two places.
constexpr u32 kMsg = 128;

enum PARAM_E : u32 { PARAM_START = 0, PARAM_SIZE = 1, PARAM_CODEFLAG = 2, PARAM_MFLAG = 3 };

// The 64 names in the order Start 1-16, Size 1-16, CodeFlag 1-16, MFlag 1-16.
const char* ParamName(u32 kind, u32 n) {
    // Static storage keeps a returned name valid after the call, and an empty first byte marks a
    // name not yet made. Kind 1 with n = 2 uses slot 18 and reads "MTK Partition 3 Size".
    static char names[4 * BBMgr_MTK::kPartitions][36];
    static const char* const kinds[4] = {"Start", "Size", "CodeFlag", "MFlag"};
    char* name = names[kind * BBMgr_MTK::kPartitions + n];
    if (!name[0])
        std::snprintf(name, sizeof names[0], "MTK Partition %u %s", unsigned(n + 1), kinds[kind]);
    return name;
}

} // namespace

BB_SCHEME_FILE(BBMgr_MTK_Register, "MTK File Trans format", 99, kFile, BBMgr_MTK::Construct)

BBMgr_MTK::BBMgr_MTK(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                     FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                     u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_MTK("BBMgr_MTK", kFile, true, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_MTK::BBMgr_MTK(const char* name, const char* file, bool debugLines, u32 devBlocks, u32 imgBlocks,
                     u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                     u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                     u32 bbMarkOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                     dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_file(file), m_name(name), m_debugLines(debugLines), m_dwMainBytes(m_page_size * m_dev_word_size),
      m_dwSpareBytes(m_spare_sz_words * m_dev_word_size) {
    ose::dbgprintf("%s: ctor\n", m_name);
}

BBMgr_MTK::~BBMgr_MTK() {
    ose::dbgprintf("%s: dtor\n", m_name);
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    m_pPageBuf.Release(m_prog_api_p);
    BlockMap::Release(m_prog_api_p, m_BadBlksInRegion);
}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK>(p);
}

void BBMgr_MTK::Refuse(u32 code, u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(code, line, m_file, text);
}

void BBMgr_MTK::Debug(const char* format, ...) const {
    if (!m_debugLines)
        return;
    char line[kMsg];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Passed through %s, so a percent sign in the finished text is not taken as a format again.
    ose::dbgprintf("%s", line);
}

void BBMgr_MTK::Initialize() {
    BadBlockMgr::Initialize();
    // Every generated page writes its fields into the first sector and codes it.
    if (m_dwMainBytes < kMinMainBytes)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Page Size is not supported");
    ReadPartitions();
    CheckLayout();
    Allocate();
    Select();
}

void BBMgr_MTK::ReadPartitions() {
    for (u32 n = 0; n < kPartitions; ++n) {
        SFValueGetPrivate(ParamName(PARAM_START, n), &m_dwPartitionStart[n], __LINE__, kFile);
        SFValueGetPrivate(ParamName(PARAM_SIZE, n), &m_dwPartitionSize[n], __LINE__, kFile);
        SFValueGetPrivate(ParamName(PARAM_CODEFLAG, n), &m_dwPartitionCodeFlag[n], __LINE__, kFile);
        SFValueGetPrivate(ParamName(PARAM_MFLAG, n), &m_dwPartitionMFlag[n], __LINE__, kFile);
        if (m_dwPartitionStart[n] > m_dev_blocks && m_dwPartitionStart[n] != kUnused)
            return Refuse(ALG_ERR_CONFIG_E, 290, "Partition Address exceeds device size.");
    }
    // The MFlag column has two uses: 1 on a code partition marks it for a block table or list
    // flag, while on the file system partition it is the number of logical blocks.
    SetFileSystem(m_dwPartitionMFlag);
}

// The first partition with CodeFlag 0 is the file system, and those before it are code: with flags
// 1, 1, 2, 0 it is entry 3, and m_Codepart_num becomes 3 if its start is in use.
void BBMgr_MTK::SetFileSystem(const u32* logicalBlocks) {
    u32 fs = 0;
    while (fs < kPartitions && m_dwPartitionCodeFlag[fs] != 0)
        ++fs;
    // Without it every logical block would translate to the last block of the device.
    if (fs == kPartitions)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "No file system partition (CodeFlag 0) is given.");
    m_bFSArea = false;
    // Without a file system the code area runs to the end of the device, so later code can compare
    // with m_FS_Start in both cases.
    m_FS_Start = m_dev_blocks;
    m_region_num = 0;
    m_logical_blk_num = 0;
    m_Codepart_num = 0;
    if (m_dwPartitionStart[fs] != kUnused) {
        m_bFSArea = true;
        m_FS_Start = m_dwPartitionStart[fs];
        m_region_num = m_dwPartitionSize[fs] / kRegionBlocks;
        m_Codepart_num = fs;
        m_logical_blk_num = logicalBlocks[fs];
    }
    Debug("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", int(m_region_num),
          int(m_logical_blk_num), int(m_Codepart_num));
}

// What the maps and generated pages index must lie on the device.
void BBMgr_MTK::CheckLayout() {
    if (m_bFSArea) {
        if (u64(m_FS_Start) + u64(kRegionBlocks) * m_region_num > m_dev_blocks)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "File system area exceeds device size.");
        // The allowance 244 R - L would wrap.
        if (u64(m_logical_blk_num) > u64(kRegionSlots) * m_region_num)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Too many file system blocks for the regions.");
    }
    for (u32 k = 0; k < m_Codepart_num; ++k) {
        const u32 start = m_dwPartitionStart[k];
        // BlockTablePage looks up start + 1 to start + size, so start + size itself must be a
        // device block: start 100 and size 20 need at least 121 blocks.
        const bool table = m_dwPartitionMFlag[k] == 1 && m_dwPartitionCodeFlag[k] == 1;
        if (start >= m_dev_blocks || (table && u64(start) + m_dwPartitionSize[k] >= m_dev_blocks))
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Partition Address exceeds device size.");
    }
}

void BBMgr_MTK::Allocate() {
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, m_file});
    m_pPageBuf.AllocateFromHost(m_prog_api_p, m_dwMainBytes + m_dwSpareBytes, ErrorSite{__LINE__, m_file});
    if (!m_bFSArea)
        return;
    // With no full region one counter is still allocated, so the host is not asked for zero bytes.
    const u32 regions = m_region_num ? m_region_num : 1;
    for (u32*& counters : m_BadBlksInRegion) {
        if (!counters)
            counters = static_cast<u32*>(m_prog_api_p->Malloc(regions * u32(sizeof(u32))));
        if (!counters)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        for (u32 r = 0; r < regions; ++r)
            counters[r] = 0;
    }
}

void BBMgr_MTK::Select() {
    FlashProgAPI* api = m_prog_api_p;
    for (u32 k = 0; k < m_Codepart_num; ++k)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwPartitionStart[k], true);
    if (!m_bFSArea)
        return;
    // The file system's logical order is data, then a table block for each region, then the slot
    // table. With start 1000, 480 data blocks and 2 regions these are 1000-1479, 1480-1481 and
    // from 1482. The slot table is input for ReadSlots and not programmed, so everything from it
    // on is deselected.
    const u32 tables = m_FS_Start + m_logical_blk_num;
    for (u32 r = 0; r < m_region_num; ++r)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, tables + r, true);
    if (m_Codepart_num > 0) {
        const u32 last = m_Codepart_num - 1;
        const u64 end = u64(m_dwPartitionStart[last]) + m_dwPartitionSize[last];
        for (u64 b = end; b < m_FS_Start; ++b)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, u32(b), false);
        Debug("nBlk = %d, m_FS_Start = %d\n", int(end), int(m_FS_Start));
    }
    DeselectCodeGaps();
    const u32 slotBlock = tables + m_region_num;
    for (u32 b = slotBlock; b < m_dev_blocks; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    Debug("nBlk = %d, m_dev_blocks = %d\n", int(slotBlock), int(m_dev_blocks));
    api->SectorSelectCommit();
}

// A base failure is returned as it is. Then all sockets are checked before any return, so each one
// over its limit gets its report, and mapping starts if none was refused.
int BBMgr_MTK::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    bool refused = false;
    m_failedSockets = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        char line[kMsg];
        if (MtkRegions::LimitLine(*this, i, int(SocketNumChange(u32(i) + 1)), m_blk_bad_max, m_FS_Start,
                                  m_bFSArea ? m_region_num : 0, m_logical_blk_num, line, sizeof line) &&
            !FailSocket(i, line))
            refused = true;
    }
    if (refused)
        return 1;
    return MapBlocks();
}

bool BBMgr_MTK::FailSocket(int s, const char* line) {
    return MtkRegions::FailSocketOnce(*m_prog_api_p, m_failedSockets, s, line);
}

// The slot table is the same for all sockets, so it is read once and freed here. It is null
// without a file system or with no logical blocks, and then no slot is looked up.
int BBMgr_MTK::MapBlocks() {
    u32* slots = ReadSlots();
    bool refused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s])
            continue;
        BlockMap::Clear(m_dwBlockMap[s], m_dev_blocks);
        if (!MapCodeArea(s) || (m_bFSArea && !MapFileSystem(s, slots)))
            refused = true;
    }
    if (slots)
        m_prog_api_p->Free(slots);
    return refused ? 1 : 0;
}

u32* BBMgr_MTK::ReadSlots() {
    const u32 count = m_logical_blk_num;
    if (!m_bFSArea || count == 0)
        return nullptr;
    // The table starts in the image block after the region tables. The sum is held in 64 bits and
    // checked, as the offset is passed on in 32.
    const u64 offset = u64(m_blk_sz_pages) * m_page_sz_bytes * (u64(m_FS_Start) + count + m_region_num);
    const u64 bytes = u64(count) * 4;
    if (offset + bytes > 0xFFFFFFFFull) {
        Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, "Slot table lies beyond the image.");
        return nullptr;
    }
    u32* slots = static_cast<u32*>(m_prog_api_p->Malloc(u32(bytes)));
    if (!slots) {
        Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        return nullptr;
    }
    u8* raw = reinterpret_cast<u8*>(slots);
    const u32 delivered = m_prog_api_p->ImageBufGet(u32(offset), &raw, u32(bytes));
    const char* fault = nullptr;
    if (delivered < bytes) {
        fault = "Slot table is shorter than the file system blocks.";
    } else {
        // Entry l's four bytes are read before they are overwritten by its value.
        for (u32 l = 0; l < count; ++l)
            slots[l] = LoadLE32(raw + 4 * l);
        // MapFileSystem moves through the regions forwards, so equal or falling slots are refused:
        // 3, 7, 7 fails at the third.
        for (u32 l = 1; l < count && !fault; ++l)
            if (slots[l] <= slots[l - 1])
                fault = "Slot numbers are not in ascending order.";
    }
    if (fault) {
        m_prog_api_p->Free(slots);
        Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, fault);
        return nullptr;
    }
    return slots;
}

// A logical block takes the good block of the same rank from block 0: with block 5 bad, 4 stays at
// 4, 5 goes to 6 and 6 to 7.
bool BBMgr_MTK::MapCodeArea(int s) {
    bool result = true;
    for (u32 b = 0; b < m_FS_Start; ++b)
        if (!PlaceCodeBlock(s, b, SkipWalkSocket(*this, s, b, 0), result))
            break;
    return result;
}

// The return value tells MapCodeArea whether to go on, and `result` carries the outcome. A block
// that skips past the code area ends the walk only if it is selected for programming, a file
// system exists and the socket has not failed yet; otherwise it is left unmapped and the walk goes
// on.
bool BBMgr_MTK::PlaceCodeBlock(int s, u32 b, u32 p, bool& result) {
    if (p < m_FS_Start) {
        m_dwBlockMap[s][b] = p;
        return true;
    }
    // A block the host programs would land on region 0's table block or beyond.
    if (m_bFSArea && !Failed(s) && m_prog_api_p->SectorSelectGet(SELECT_MAP_PROGRAM, b)) {
        char line[kMsg];
        std::snprintf(line, sizeof line, "Code block %d skips onto block %d in the FS area, on DUT%d \n", int(b),
                      int(p), int(SocketNumChange(u32(s) + 1)));
        result = FailSocket(s, line);
        return false;
    }
    return true;
}

bool BBMgr_MTK::MapFileSystem(int s, const u32* slots) {
    u32* map = m_dwBlockMap[s];
    u32* bad = m_BadBlksInRegion[s];
    // Fills `bad` for the socket before anything else, as RegionOfSlot below and RegionPage later
    // read it; the return value is the number of slots this socket offers.
    const u32 capacity = MtkRegions::CountBad(*this, s, m_FS_Start, m_region_num, bad);
    for (u32 r = 0; r < m_region_num; ++r)
        Debug("m_BadBlksInRegion[%d][%d] = %d\n", s, int(r), int(bad[r]));
    // Each region's table block: its first good block.
    const u32 tables = m_FS_Start + m_logical_blk_num;
    for (u32 r = 0; r < m_region_num; ++r) {
        const u32 b = MtkRegions::TableBlock(*this, s, m_FS_Start, r);
        if (b == BlockMap::kUnmapped)
            continue;
        map[tables + r] = b;
        Debug("Make Pattern blk %d ==> %d\n", int(tables + r), int(b));
    }
    u32 region = 0;
    u32 cursor = BlockMap::kUnmapped; // the last block given in the current region
    // A slot number picks only the region. Inside it, file blocks are packed in order on the good
    // blocks after the table block: with the table on 1000 and 1001 bad, the first takes 1002 and
    // the next 1003, whatever their slots.
    for (u32 l = 0; l < m_logical_blk_num; ++l) {
        const u32 v = slots[l];
        const bool failed = Failed(s);
        if (v >= capacity) {
            if (failed)
                return true;
            char line[kMsg];
            std::snprintf(line, sizeof line, "Slot %d of FS block %d is beyond the %d slots of DUT%d \n", int(v),
                          int(l), int(capacity), int(SocketNumChange(u32(s) + 1)));
            return FailSocket(s, line);
        }
        const u32 j = MtkRegions::RegionOfSlot(bad, v);
        // Slots ascend, so a region once left is not entered again.
        if (j > region || l == 0) {
            region = j;
            // Starting from the table block keeps file data off it. If the region has no table
            // block, the cursor is unmapped and the test below ends the mapping.
            cursor = map[tables + j];
        }
        const u32 first = m_FS_Start + kRegionBlocks * j;
        u32 b = cursor + 1;
        // `b - first` is the offset inside the region, so the search stops at the region's end and
        // does not borrow a block from the next.
        while (b - first < kRegionBlocks && IsListedBad(s, b))
            ++b;
        if (cursor == BlockMap::kUnmapped || b - first >= kRegionBlocks) {
            if (failed)
                return true;
            char line[kMsg];
            std::snprintf(line, sizeof line, "Region %d has no block left for FS block %d, on DUT%d \n", int(j),
                          int(l), int(SocketNumChange(u32(s) + 1)));
            return FailSocket(s, line);
        }
        map[m_FS_Start + l] = b;
        cursor = b;
    }
    return true;
}

void BBMgr_MTK::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (phys[s] == BlockMap::kUnmapped) {
            phys[s] = m_dev_blocks - 1;
            ose::dbgprintf("unused %d blk in %d has called\n", int(logBlk), s);
        }
}

u32 BBMgr_MTK::Phys(int s, u32 logBlk) const {
    return m_dwBlockMap[s] && logBlk < m_dev_blocks ? m_dwBlockMap[s][logBlk] : BlockMap::kUnmapped;
}

u32 BBMgr_MTK::BlockTablePartition(u32 blk) const {
    for (u32 k = 0; k < m_Codepart_num; ++k)
        if (m_dwPartitionStart[k] == blk && m_dwPartitionMFlag[k] == 1 && m_dwPartitionCodeFlag[k] == 1)
            return k;
    return kPartitions;
}

// Pages that name device blocks or bad counts differ by socket, so each socket gets its own copy
// of the image page with the fields rewritten. Pages of other kinds, or without image data, go out
// as the base delivered them.
void BBMgr_MTK::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u8* image = data[0];
    if (!image || !m_pPageBuf.Page(0))
        return;
    u32 kind = PAGE_NONE;
    u32 k = kPartitions;
    u32 r = 0;
    // Tested first, so block 0 page 0 is the boot header even if partition 0 also has a block
    // table.
    if (blk == 0 && page == 0) {
        kind = PAGE_HEADER;
    } else if (blk < m_FS_Start) {
        kind = CodePageKind(blk, page, k);
    } else if (m_bFSArea && page == 0 && blk - m_FS_Start >= m_logical_blk_num &&
               blk - m_FS_Start - m_logical_blk_num < m_region_num) {
        kind = PAGE_REGION;
        r = blk - m_FS_Start - m_logical_blk_num;
    }
    if (kind == PAGE_NONE)
        return;
    const u32 bytes = m_pPageBuf.PageBytes();
    const u32 copy = m_page_sz_bytes < bytes ? m_page_sz_bytes : bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buf = m_pPageBuf.Page(s);
        std::memset(buf, 0xFF, bytes);
        std::memcpy(buf, image, copy);
        switch (kind) {
        case PAGE_HEADER:
            BootHeader(s, buf);
            break;
        case PAGE_LIST:
            ListPage(s, buf);
            break;
        case PAGE_TABLE:
            BlockTablePage(s, buf, k, page);
            break;
        case PAGE_REGION:
            RegionPage(s, buf, r);
            break;
        default:
            OwnPage(s, buf, kind, blk, page);
            break;
        }
    }
    m_pPageBuf.Hand(0x0F, mode, data);
}

u32 BBMgr_MTK::CodePageKind(u32 blk, u32 page, u32& k) const {
    // The list goes into the last page of partition 1's first block, ahead of a block table that
    // might claim the page.
    if (blk == m_dwPartitionStart[1] && page + 1 == m_blk_sz_pages)
        return PAGE_LIST;
    return BlockTableKind(blk, page, k);
}

// With 512 entries a page, a size of 600 gives pages 0 and 1; a size of 1024 gives 0, 1 and 2, the
// last without entries.
u32 BBMgr_MTK::BlockTableKind(u32 blk, u32 page, u32& k) const {
    k = BlockTablePartition(blk);
    // Every page that holds entries is built, and the one just past the last entry.
    if (k < kPartitions && u64(page) * (m_page_size / 4) <= m_dwPartitionSize[k])
        return PAGE_TABLE;
    return PAGE_NONE;
}

void BBMgr_MTK::OwnPage(int, u8*, u32, u32, u32) const {}

void BBMgr_MTK::SetSpare(u8* page, bool tablePage, int value) const {
    SetSpareAreaValues(*this, kMtkFileTransLayout, page, page + m_dwMainBytes, tablePage, value);
}

void BBMgr_MTK::BootHeader(int s, u8* page) const {
    // The same six entries go into all eight 64-byte chunks. With a first partition of 4 blocks,
    // logical 1 to 3 get their device blocks and 4 to 6 get 0.
    for (u32 c = 0; c < kHeaderBytes; c += kHeaderChunk)
        for (u32 j = 0; j < kHeaderBlocks; ++j) {
            const u32 log = j + 1;
            const u32 phys = log < m_dwPartitionSize[0] ? Phys(s, log) : 0;
            StoreLE16(page + c + kHeaderEntries + 2 * j, u16(phys));
        }
    SetSpare(page, false, 0);
}

void BBMgr_MTK::ListPage(int s, u8* page) const {
    // Partition 0 is left out. With 4 code partitions, pairs 1 to 3 hold block numbers, the others
    // 0, and the stored count is 3. Where MFlag is not 1, the flag bytes stay as the image has
    // them.
    for (u32 n = 1; n <= kListPairs; ++n) {
        u8* at = page + kListFields + 8 * (n - 1);
        StoreLE32(at, n < m_Codepart_num ? Phys(s, m_dwPartitionStart[n]) : 0);
        if (n < kPartitions && m_dwPartitionMFlag[n] == 1)
            std::memcpy(at + 4, kListFlag, sizeof kListFlag);
    }
    StoreLE16(page + kListCount, u16(m_Codepart_num - 1));
    SetSpare(page, false, 0);
}

void BBMgr_MTK::BlockTablePage(int s, u8* page, u32 k, u32 p) const {
    const u32 n = m_page_size / 4;
    const u32 size = m_dwPartitionSize[k];
    // Entry e belongs to logical block start + 1 + e: with 512 entries a page, page 1 begins with
    // entry 512, for block start + 513. Past the last entry the loop is empty, and the page still
    // gets its spare values.
    const u64 first = u64(p) * n;
    const u64 last = first + n < size ? first + n : size;
    for (u64 e = first; e < last; ++e)
        StoreLE32(page + 4 * (e - first), Phys(s, u32(m_dwPartitionStart[k] + 1 + e)));
    SetSpare(page, false, 0);
}

void BBMgr_MTK::RegionPage(int s, u8* page, u32 r) const {
    // The count comes from MapFileSystem; the value derived from it goes into both the page and
    // the spare area, so the two agree.
    const u32 bad = m_BadBlksInRegion[s] ? m_BadBlksInRegion[s][r] : 0;
    const u32 value = MtkRegions::StoreRegionValue(page, bad);
    Debug("m_BadBlksInRegion[%d][%d] = %d (%d)\n", s, int(r), int(bad), int(value));
    SetSpare(page, true, int(value));
}
