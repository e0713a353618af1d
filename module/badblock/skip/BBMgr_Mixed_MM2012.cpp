/*
 * Places an image made of typed partitions on each socket's device and builds the pages that
 * record where they went. Initialize reads the partition table from the host, checks it and takes
 * the memory. BadBlocksReadNotify turns each socket's bad-block list into a block map, then builds
 * the boot pages, common to the sockets, and a table page for each socket. BlockNumTranslate and
 * PageDataGet work from those maps and pages, so both steps must have run before them.
 */
#include "badblock/skip/BBMgr_Mixed_MM2012.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

const char kFile[] = "..\\BBMgr_Mixed_MM2012";
const char kNoMemory[] = "No Enough memory allocated\n";
const char kReservedName[] = "MON: Number of Reserved blocks";
// The 0xFF fills of the partition records rely on this value being all ones: a record nobody has
// written then has a number equal to it.
const u32 kUnread = BBMgr_Mixed_MM2012::kNoBlock;

// The boot header words every version shares; 0 after word 19.
const u32 kHeaderCommon[20] = {0xA1ACED00, 0, 0, 0,        1,    0x40900000, 0x12345678,
                               0xA1ACEDEF, 0, 0, 0x800000, 0x80, 0x12923252, 0x000A0006};

// The header words that depend on the version; BuildBootPages writes them over the common ones.
struct VersionWords {
    u32 word8, word9;
    u32 word14to19[6];
};
// Versions 0, 1 and 2.
const VersionWords kHeaderVersions[3] = {
    {0x0104886C, 0x700, {0x1F20011F, 0x02F25F13, 0x0000C621, 0x759, 0x10912A0A, 0x00090005}},
    {0x0104886C, 0x700, {0x1F300016, 0x03F27F13, 0x0001C621, 0x7DF, 0x10912A0A, 0x00090005}},
    {0x01080840, 0x200, {0x1F200119, 0x02F24F22, 0x0000C621, 0x759, 0x0A492189, 0x00070004}},
};

// Kept as bytes in page order, so it is copied without a byte swap.
const u8 kTableSignature[4] = {0x34, 0x12, 0x55, 0xAA};

// Rounds up in 64 bits, so a value near the top of 32 bits does not wrap: 2049 bytes in units of
// 2048 make 2. A unit of 0 gives 0 and no division.
u32 CeilDiv(u64 value, u32 unit) {
    return unit ? u32((value + unit - 1) / unit) : 0;
}

} // namespace

BB_SCHEME_FILE(BBMgr_Mixed_MM2012_Register, "BBM Mixed MM2012", 287, kFile, BBMgr_Mixed_MM2012::Construct)

BBMgr_Mixed_MM2012::BBMgr_Mixed_MM2012(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwReservedBlks(16), m_pdwAttribute(nullptr), m_pPart(), m_dwCount(), m_dwRawStartBlk(kNoBlock),
      m_startRaw(), m_endRaw(), m_dwBlockMap(), m_dwBootHeaderVersion(0), m_dwStartBootAddr(0),
      m_pBootHeader(), m_pBootPage(), m_dwRSCAreaBlks(25), m_dwArmDspAreaBlks(80), m_bTableKept() {}

BBMgr_Mixed_MM2012::~BBMgr_Mixed_MM2012() {
    ose::dbgprintf("BBMgr_Mixed_MM2012: dtor\n");
    ReleasePartitions();
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    // Initialize can stop between two allocations, so each pointer is tested on its own.
    for (u32 i = 0; i < kBootPages; ++i) {
        if (m_pBootHeader[i])
            m_prog_api_p->Free(m_pBootHeader[i]);
        if (m_pBootPage[i])
            m_prog_api_p->Free(m_pBootPage[i]);
        m_pBootHeader[i] = nullptr;
        m_pBootPage[i] = nullptr;
    }
    m_tablePages.Release(m_prog_api_p);
    // This array came from ose::heap_alloc, not from the host's Malloc, and must go back the same
    // way.
    ose::heap_free(m_pdwAttribute);
    m_pdwAttribute = nullptr;
}

BadBlockMgr* BBMgr_Mixed_MM2012::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Mixed_MM2012>(p);
}

// The attribute's top byte gives the kind and, counted from the start of the kind's range, the
// index: 0x42000000 is KIND_RSC, index 2. When no range matches, the answer is false and both
// outputs are left untouched.
bool BBMgr_Mixed_MM2012::AttributeKind(u32 attribute, KIND_E& kind, u32& index) {
    const u32 high = attribute >> 24;
    struct Range {
        u32 first, last;
        KIND_E kind;
    };
    // The ranges do not overlap, so their order has no effect.
    static const Range kRanges[] = {{0x20, 0x2F, KIND_BOOT},   {0x30, 0x30, KIND_RAW},
                                    {0x40, 0x6F, KIND_RSC},    {0x70, 0x9F, KIND_COMPANION},
                                    {0xA0, 0xAF, KIND_ARMDSP}, {0xB0, 0xBF, KIND_SUB}};
    for (const Range& r : kRanges)
        if (high >= r.first && high <= r.last) {
            kind = r.kind;
            index = high - r.first;
            return true;
        }
    return false;
}

void BBMgr_Mixed_MM2012::NotEnoughMemory(u16 line) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, kNoMemory);
}

// The pointers are nulled so that TakePartitions and the destructor can both call this without
// freeing a record array twice.
void BBMgr_Mixed_MM2012::ReleasePartitions() {
    for (Partition*& records : m_pPart) {
        if (records)
            m_prog_api_p->Free(records);
        records = nullptr;
    }
}

// ---- Initialize ----

void BBMgr_Mixed_MM2012::Initialize() {
    BadBlockMgr::Initialize();
    // Needed by ReadPartitions, which checks that the areas fit the device.
    m_dwRSCAreaBlks = 25;
    m_dwArmDspAreaBlks = 80;
    // The order of these three is fixed: the first counts the partitions of each kind, the second
    // takes records from those counts, the third fills them.
    ReadAttributes();
    TakePartitions();
    ReadPartitions();
    // The table page's fields run to byte 2047 and the boot header fills a quarter of the
    // main area: a main area other than 2048 bytes is refused with the spare-area check.
    if (m_mainarea_sz_bytes != 2048 || m_spare_sz_bytes != 64) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Only Large page devices supportted by this BBM now");
        return;
    }
    ReadReservedBlocks();
    // Comes before ReadBootParameters, which writes into the ARM DSP records checked here.
    CheckTable();
    ReadBootParameters();
    // A host value above the device size is refused before it is stored. With 4096 blocks and 16
    // reserved, 4080 to 4095 are deselected.
    for (u32 b = m_dev_blocks - m_dwReservedBlks; b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    m_prog_api_p->SectorSelectCommit();
    TakeMapsAndBootPages();
}

void BBMgr_Mixed_MM2012::ReadAttributes() {
    // The array is kept from one Initialize to the next; only its values are read again.
    if (!m_pdwAttribute) {
        m_pdwAttribute = static_cast<u32*>(ose::heap_alloc(kAttributes * u32(sizeof(u32))));
        if (!m_pdwAttribute) {
            NotEnoughMemory(__LINE__);
            return;
        }
    }
    // The host's names count from 1, the array from 0.
    for (u32 n = 1; n <= kAttributes; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "MM2012 Partition %d Attribute", int(n));
        // A slot that no value is written to stays unread and ends the table.
        m_pdwAttribute[n - 1] = kUnread;
        SFValueGetPrivate(name, &m_pdwAttribute[n - 1], __LINE__, kFile);
    }
    // Only the partitions before the table's end are read, so only they are counted.
    for (u32& count : m_dwCount)
        count = 0;
    // A gap ends the table: with partitions 1, 2 and 4 given, 4 is not counted. ReadPartitions
    // stops at the same slot, so counts and records agree.
    for (u32 n = 0; n < kAttributes && m_pdwAttribute[n] != kUnread; ++n) {
        KIND_E kind;
        u32 index;
        if (AttributeKind(m_pdwAttribute[n], kind, index))
            ++m_dwCount[kind];
    }
}

void BBMgr_Mixed_MM2012::TakePartitions() {
    // The counts may differ from those of the last Initialize, so old arrays are not reused.
    ReleasePartitions();
    for (u32 k = 0; k < KIND_COUNT; ++k) {
        const u32 records = Records(KIND_E(k));
        if (records == 0)
            continue;
        const u32 bytes = records * u32(sizeof(Partition));
        m_pPart[k] = static_cast<Partition*>(m_prog_api_p->Malloc(bytes));
        if (!m_pPart[k]) {
            NotEnoughMemory(__LINE__);
            return;
        }
        // All ones mark a record as empty for ReadPartitions and CheckTable.
        std::memset(m_pPart[k], 0xFF, bytes);
    }
    m_tablePages.AllocateFromHost(m_prog_api_p, m_full_page_sz_bytes, ErrorSite{__LINE__, kFile}, kNoMemory);
}

void BBMgr_Mixed_MM2012::RefuseAttribute(u16 line, u32 number, u32 attribute) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "MM2012 Partition %d Attribute 0x%08X not supported\n", int(number),
                  unsigned(attribute));
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, msg);
}

// A partition is refused before it is stored when its kind has no record for it: the boot
// pages, the table page's ARM DSP slots and the per-kind arrays hold only so many, and a
// second partition of one index would leave another record unread.
void BBMgr_Mixed_MM2012::ReadPartitions() {
    // Cleared on each run, so a table without a RAW partition does not inherit an earlier window.
    m_dwRawStartBlk = kNoBlock;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        m_startRaw[s] = m_endRaw[s] = kNoBlock;
    for (u32 n = 1; n <= kAttributes && m_pdwAttribute[n - 1] != kUnread; ++n) {
        const u32 attribute = m_pdwAttribute[n - 1];
        KIND_E kind = KIND_BOOT;
        u32 index = 0;
        // For an unknown attribute kind and index keep the presets above, and the test below
        // refuses it on !known before it looks at a record.
        const bool known = AttributeKind(attribute, kind, index);
        const u32 limit = kind == KIND_BOOT                           ? kBootPages
                          : (kind == KIND_ARMDSP || kind == KIND_SUB) ? kArmDspMax
                                                                      : kNoBlock;
        // Indexes of a kind must run from 0 without a gap: RSC attributes 0x40 and 0x42 alone give
        // a count of 2, and index 2 is refused. A second 0x40 is refused because its record
        // already has a number.
        if (!known || index >= m_dwCount[kind] || index >= limit || !m_pPart[kind] ||
            m_pPart[kind][index].number != kUnread) {
            RefuseAttribute(__LINE__, n, attribute);
            return;
        }
        ReadPartition(n, attribute, kind, index);
    }
}

void BBMgr_Mixed_MM2012::ReadPartition(u32 number, u32 attribute, KIND_E kind, u32 index) {
    // Reads one field of this partition, for example "MM2012 Partition 3 StartBlk"; the value
    // starts at 0.
    auto param = [&](const char* field) {
        char name[64];
        std::snprintf(name, sizeof name, "MM2012 Partition %d %s", int(number), field);
        u32 value = 0;
        SFValueGetPrivate(name, &value, __LINE__, kFile);
        return value;
    };
    Partition p;
    // Fields that a kind does not set stay all ones, such as the pages of a RAW partition.
    std::memset(&p, 0xFF, sizeof p);
    p.number = number;
    p.attribute = attribute;
    p.startBlk = param("StartBlk");
    if (kind != KIND_RAW) {
        p.startPage = param("StartPage");
        p.sizeByte = param("SizeByte");
        // 5000 bytes on 2048-byte pages make 3 pages.
        p.pages = CeilDiv(p.sizeByte, m_mainarea_sz_bytes);
    }
    const u64 start = p.startBlk;
    // The block after the partition's last: 65 pages at block 100, with 64 pages a block, give
    // 102. The sums are 64-bit so that a huge StartBlk cannot wrap past the checks. For RAW the
    // page count is unset, so this end is not used there.
    const u64 end = start + CeilDiv(p.pages, m_blk_sz_pages);
    const u64 dev = m_dev_blocks;
    // Every block the mapping or the table page looks up lies on the device: the RAW
    // window's three blocks, the areas' blocks and the ends whose placement is checked.
    // An RSC partition at exactly the device's end is one not on the flash.
    const char* overRange = nullptr;
    switch (kind) {
    case KIND_BOOT:
        if (start > dev)
            overRange = "Partition start block over the device size\n";
        break;
    case KIND_RAW:
        if (start + kRawBlocks - 1 >= dev)
            overRange = "Partition RAW start block over the device size\n";
        break;
    case KIND_RSC:
        // With 4096 blocks and an area of 25, the last start on the device is 4071, whose area
        // ends at 4095.
        if (start > dev || (start < dev && (start + m_dwRSCAreaBlks - 1 >= dev || end >= dev)))
            overRange = "Partition RSC start block over the device size\n";
        break;
    case KIND_ARMDSP:
        if (start + m_dwArmDspAreaBlks - 1 >= dev)
            overRange = "Partition start block over the device size\n";
        break;
    case KIND_SUB:
        // The end itself has to be a block of the device, because MapBlocks uses it as an index
        // into the map.
        if (start >= dev || end >= dev)
            overRange = "Partition start block over the device size\n";
        break;
    default:
        break;
    }
    if (overRange) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, overRange);
        return;
    }
    if (kind == KIND_RSC || kind == KIND_ARMDSP || kind == KIND_SUB)
        p.end = u32(end);
    // The low 24 bits travel to the first word of the partition's table entry: 0x41000123 gives
    // 0x123.
    if (kind == KIND_RSC)
        p.extra = attribute & 0x00FFFFFF;
    // Until bad blocks are known each socket's window lies where the table puts it; MapRawWindow
    // may move it later.
    if (kind == KIND_RAW) {
        m_dwRawStartBlk = p.startBlk;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            m_startRaw[s] = p.startBlk;
            m_endRaw[s] = p.startBlk + kRawBlocks - 1;
        }
    }
    // Stored last, so a partition refused above leaves its record unread.
    m_pPart[kind][index] = p;
}

void BBMgr_Mixed_MM2012::ReadReservedBlocks() {
    u32 value = 0;
    if (!m_prog_api_p->SFValueGet(kReservedName, &value)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Missed Special Feature 'MON: Number of Reserved blocks'");
        return;
    }
    if (value > m_dev_blocks) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "the value of 'MON: Number of Reserved blocks' is over range!");
        return;
    }
    // One word for each reserved block and one more must stay below the main area's size. With
    // 2048 bytes, 510 blocks need 2044 and pass, while 511 need 2048 and are refused. The 64-bit
    // product keeps a large value from wrapping.
    if (m_mainarea_sz_bytes <= 4 * u64(value) + 4) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "No Enough space for the BB table\n");
        return;
    }
    m_dwReservedBlks = value;
    ose::dbgprintf("Number of Reserved blocks=#%d\n", int(value));
}

// The table page and the RAW check need an RSC and an ARM DSP partition, and every
// instance's table slot names its sub-partition.
void BBMgr_Mixed_MM2012::CheckTable() {
    // ARM DSP instance i and sub-partition i belong together by index, and MapBlocks and
    // FillTablePage use the pair without testing it again.
    for (u32 i = 0; i < m_dwCount[KIND_ARMDSP]; ++i) {
        const Partition* sub = Record(KIND_SUB, i);
        if (!sub || sub->number == kUnread) {
            const Partition& instance = m_pPart[KIND_ARMDSP][i];
            RefuseAttribute(__LINE__, instance.number, instance.attribute);
            return;
        }
    }
    if (m_dwCount[KIND_RSC] == 0 || m_dwCount[KIND_ARMDSP] == 0)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "MM2012 table has no RSC or ARM DSP partition\n");
}

void BBMgr_Mixed_MM2012::ReadBootParameters() {
    u32 value = 0;
    // Version 0 stands in when the host gives none; the upper limit is checked in BuildBootPages.
    m_dwBootHeaderVersion = m_prog_api_p->SFValueGet("bootHeaderVersion", &value) ? value : 0;
    // The address goes into the boot headers alone. Without a boot partition no header is built,
    // so a missing value simply counts as 0.
    if (m_dwCount[KIND_BOOT] > 0) {
        SFValueGetPrivate("StartBootAddr", &m_dwStartBootAddr, __LINE__, kFile);
    } else {
        value = 0;
        m_dwStartBootAddr = m_prog_api_p->SFValueGet("StartBootAddr", &value) ? value : 0;
    }
    for (u32 i = 0; i < m_dwCount[KIND_ARMDSP]; ++i) {
        char name[40];
        // The blank at the end is part of the parameter's name and must stay.
        std::snprintf(name, sizeof name, "ARMDSP Checksum %d ", int(i));
        // The extra field holds the checksum for ARM DSP partitions, but attribute bits for RSC
        // ones.
        SFValueGetPrivate(name, &m_pPart[KIND_ARMDSP][i].extra, __LINE__, kFile);
    }
}

void BBMgr_Mixed_MM2012::TakeMapsAndBootPages() {
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile}, kNoMemory);
    for (u32 i = 0; i < kBootPages; ++i) {
        // Buffers of an earlier Initialize are kept, and cleared again below.
        if (!m_pBootHeader[i]) {
            m_pBootHeader[i] = static_cast<u32*>(m_prog_api_p->Malloc(kHeaderWords * u32(sizeof(u32))));
            if (!m_pBootHeader[i]) {
                NotEnoughMemory(__LINE__);
                return;
            }
        }
        if (!m_pBootPage[i]) {
            m_pBootPage[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
            if (!m_pBootPage[i]) {
                NotEnoughMemory(__LINE__);
                return;
            }
        }
        std::memset(m_pBootHeader[i], 0, kHeaderWords * sizeof(u32));
        std::memset(m_pBootPage[i], 0xFF, m_page_sz_bytes);
    }
}

// ---- Translation and pages ----

void BBMgr_Mixed_MM2012::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

u32 BBMgr_Mixed_MM2012::NumBlocksProgGet() {
    // 4096 blocks with 16 reserved leave 4080 for the image.
    const u32 beforeReserve = m_dev_blocks - m_dwReservedBlks;
    return m_img_blocks < beforeReserve ? m_img_blocks : beforeReserve;
}

u32 BBMgr_Mixed_MM2012::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void BBMgr_Mixed_MM2012::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
    // The image's data is fetched first, and the steps below replace it only on the pages this
    // scheme builds.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // The typed areas carry the image whatever else their blocks are.
    const Partition* rsc = Record(KIND_RSC, 0);
    if (rsc && blk >= rsc->startBlk && u64(blk) <= u64(rsc->startBlk) + m_dwRSCAreaBlks)
        return;
    for (u32 i = 0; i < m_dwCount[KIND_ARMDSP]; ++i) {
        const Partition& a = m_pPart[KIND_ARMDSP][i];
        if (blk >= a.startBlk && u64(blk) <= u64(a.startBlk) + m_dwArmDspAreaBlks)
            return;
    }
    // With 64 pages a block this is page 63: the last page of block 0 carries the socket's table
    // page.
    if (blk == 0 && page == m_blk_sz_pages - 1)
        m_tablePages.Hand(0x0F, mode, data);
    if (blk >= 1 && blk <= kBootPages) {
        u8* shared = m_pBootPage[blk - 1];
        // The header page takes page 0 of a boot block, so the image moves up by one page: device
        // page 5 carries image page 4.
        if (page > 0) {
            // Fetched into separate variables, so the caller's mode and pointers are not touched;
            // the first socket's pointer then serves them all.
            DATA_MODE_E imageMode = DATA_MODE_SHARED;
            u8* image[MAX_SOCKET_NUM] = {};
            BadBlockMgr::PageDataGet(blk, page - 1, imageMode, image, window);
            shared = image[0];
        }
        mode = DATA_MODE_PER_DUT;
        // A socket whose boot block is bad gets a null pointer, which is why the mode has to be
        // per socket although the data is the same.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_dwBlockMap[s] && m_dwBlockMap[s][blk] != kNoBlock ? shared : nullptr;
    }
    // The window's first page carries the table page a second time. The test is on the logical
    // block, whose place the map may have moved.
    if (blk == m_dwRawStartBlk && page == 0)
        m_tablePages.Hand(0x0F, mode, data);
}

// ---- Power-up: maps, boot pages, table pages ----

int BBMgr_Mixed_MM2012::BadBlocksReadNotify() {
    // When the base answers non-zero, neither maps nor pages are built.
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    bool failed = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bTableKept[s] = false;
        const u32 listed = ListedBadBlocks(s);
        const BadBlkTable* list = m_blk_bad_tbl[s];
        char msg[100];
        // As many bad blocks as are reserved still pass: with 16 reserved, the 17th fails the
        // socket.
        if (listed > m_dwReservedBlks) {
            std::snprintf(msg, sizeof msg, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(listed), int(SocketNumChange(u32(s) + 1)), int(m_dwReservedBlks));
        } else if (listed >= 3 && list[0].blk_num == 1 && list[1].blk_num == 2 && list[2].blk_num == 3) {
            std::snprintf(msg, sizeof msg, "All three bootloader block are bad. Bad device \n");
            // The table page is blanked here, and the flag set below keeps FillTablePage from
            // writing it again.
            if (u8* table = m_tablePages.Page(s))
                std::memset(table, 0xFF, m_full_page_sz_bytes);
            m_bTableKept[s] = true;
        } else {
            continue;
        }
        m_prog_api_p->EventLogPost(msg);
        // The remaining sockets are still checked after an answer of 0.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
            failed = true;
    }
    // After an answer of 0 the maps stay as they were, though the boot and table pages below are
    // still built.
    if (!failed)
        MapBlocks();
    BuildBootPages();
    // Must follow MapBlocks: the table holds placed block numbers and the moved RAW window, both
    // settled there.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!m_bTableKept[s])
            FillTablePage(s);
    return failed ? 1 : 0;
}

void BBMgr_Mixed_MM2012::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map)
            continue;
        // The map starts as identity, so blocks outside the RAW window and the areas are not
        // shifted.
        for (u32 b = 0; b < m_dev_blocks; ++b)
            map[b] = b;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            // Block 0 and the boot blocks have fixed places. A bad one is left unplaced and is not
            // moved to another block.
            if (b <= kBootPages && b < m_dev_blocks)
                map[b] = kNoBlock;
        }
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, 0, true);
        MapRawWindow(s);
        for (u32 j = 0; j < m_dwCount[KIND_RSC]; ++j) {
            const Partition& rsc = m_pPart[KIND_RSC][j];
            // Such a partition starts at the device's end, so looking up its blocks would run past
            // the map.
            if (rsc.startBlk >= m_dev_blocks) {
                ose::dbgprintf("Not Flash RSC data!!!!\n");
                continue;
            }
            MapArea(s, rsc.startBlk, m_dwRSCAreaBlks);
            // The block after the partition must still land inside the area. With start 100, end
            // 110 and 25 blocks, 14 bad blocks ahead of it put it on 124 and pass; a 15th leaves
            // it unplaced. The all-ones value of an unplaced block fails this test too.
            if (map[rsc.end] >= rsc.startBlk + m_dwRSCAreaBlks) {
                ose::dbgprintf("m_dwRSCEndBlk[%d] = %d, m_dwBlockMap[socket] = %d\n", int(j), int(rsc.end),
                               int(map[rsc.end]));
                m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                             "Too many bad blocks in RSC Partition\n");
                return;
            }
        }
        for (u32 i = 0; i < m_dwCount[KIND_ARMDSP]; ++i) {
            const Partition& a = m_pPart[KIND_ARMDSP][i];
            MapArea(s, a.startBlk, m_dwArmDspAreaBlks);
            // The end of the sub-partition is looked up, not that of the instance. It therefore
            // has to lie within the area of the instance with the same index.
            if (map[m_pPart[KIND_SUB][i].end] >= a.startBlk + m_dwArmDspAreaBlks) {
                char msg[80];
                std::snprintf(msg, sizeof msg, "Too many bad blocks in ARM DSP instance %d Partition\n",
                              int(i));
                m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, msg);
                return;
            }
        }
        // The moved window's blocks belong to it alone: a block placed there otherwise
        // (an identity block, or an area's) is not placed on this socket.
        if (m_dwRawStartBlk != kNoBlock)
            for (u32 b = 0; b < m_dev_blocks; ++b)
                if ((b < m_dwRawStartBlk || b >= m_dwRawStartBlk + kRawBlocks) && map[b] >= m_startRaw[s] &&
                    map[b] <= m_endRaw[s])
                    map[b] = kNoBlock;
    }
    m_prog_api_p->SectorSelectCommit();
}

// The window starts at the RAW StartBlk on every mapping, so one device's bad blocks
// never move the next one's; it moves past each bad block inside it.
void BBMgr_Mixed_MM2012::MapRawWindow(int socket) {
    if (m_dwRawStartBlk == kNoBlock)
        return;
    u32 start = m_dwRawStartBlk;
    u32 end = start + kRawBlocks - 1;
    const Partition* rsc = Record(KIND_RSC, 0);
    const u32 rscStart = rsc ? rsc->startBlk : m_dev_blocks;
    const u32 listed = ListedBadBlocks(socket);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[socket][e].blk_num;
        // The window is compared as moved so far, in a single pass, so this relies on the list
        // being in ascending order: an earlier entry is not looked at again.
        if (b < start || b > end)
            continue;
        // With a window of 200 to 202 and 201 bad, it becomes 202 to 204; if 203 is bad as well,
        // it becomes 204 to 206.
        start = b + 1;
        end = b + kRawBlocks;
        // Only an RSC partition above the window limits it; the device always does.
        if (end >= m_dev_blocks || (rscStart > m_dwRawStartBlk && end >= rscStart)) {
            ose::dbgprintf("m_endRaw[socket]=%d,m_dwRSCStartBlk[0]=%d", int(end), int(rscStart));
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Too many bad blocks in RAW Persitence Partition\n");
            return;
        }
    }
    // Written only once the whole list has passed, so a refused window leaves the socket's old
    // values.
    m_startRaw[socket] = start;
    m_endRaw[socket] = end;
    // The logical blocks keep the partition's own numbers; only their places move.
    for (u32 k = 0; k < kRawBlocks; ++k)
        m_dwBlockMap[socket][m_dwRawStartBlk + k] = start + k;
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, start, true);
}

// Skips bad blocks within one area and never past its end. For an area of 25 at block 100 with 103
// bad, logical 103 goes to 104, while logical 124 would need 125 and is left unplaced. Spilling
// over would overwrite whatever follows the area.
void BBMgr_Mixed_MM2012::MapArea(int socket, u32 first, u32 blocks) {
    u32* map = m_dwBlockMap[socket];
    for (u32 l = first; l < first + blocks; ++l) {
        const u32 phys = SkipWalkSocket(*this, socket, l, first);
        map[l] = phys < first + blocks ? phys : kNoBlock;
    }
}

void BBMgr_Mixed_MM2012::BuildBootPages() {
    // Blanked before anything can return, so a page that is not built holds no header from an
    // earlier run.
    for (u32 i = 0; i < kBootPages; ++i)
        if (m_pBootPage[i])
            std::memset(m_pBootPage[i], 0xFF, m_page_sz_bytes);
    for (u32 i = 0; i < m_dwCount[KIND_BOOT] && i < kBootPages; ++i) {
        // The version is the index into kHeaderVersions, which has three rows.
        if (m_dwBootHeaderVersion >= 3) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Not valid bootloader header version \n");
            return;
        }
        u32* h = m_pBootHeader[i];
        if (!h || !m_pBootPage[i])
            return;
        const Partition& boot = m_pPart[KIND_BOOT][i];
        const VersionWords& v = kHeaderVersions[m_dwBootHeaderVersion];
        std::memset(h, 0, kHeaderWords * sizeof(u32));
        // Copies words 0 to 19; the later ones stay 0 from the clearing above. The assignments
        // below must follow, because this copy would overwrite them.
        std::memcpy(h, kHeaderCommon, sizeof kHeaderCommon);
        h[1] = m_dwStartBootAddr;
        h[2] = boot.pages;
        h[3] = boot.startBlk;
        h[8] = v.word8;
        h[9] = v.word9;
        for (u32 w = 0; w < 6; ++w)
            h[14 + w] = v.word14to19[w];
        // Each word is stored low byte first, and the rest of the page stays 0xFF.
        for (u32 w = 0; w < kHeaderWords; ++w)
            StoreLE32(m_pBootPage[i] + 4 * w, h[w]);
    }
}

void BBMgr_Mixed_MM2012::FillTablePage(int socket) {
    u8* t = m_tablePages.Page(socket);
    if (!t)
        return;
    std::memset(t, 0xFF, m_full_page_sz_bytes);
    const u32* map = m_dwBlockMap[socket];
    // Answers kNoBlock when the socket has no map or the block is not on the device, as for an RSC
    // partition at the device's end.
    auto phys = [&](u32 blk) { return map && blk < m_dev_blocks ? map[blk] : kNoBlock; };
    auto put = [&](u32 at, std::initializer_list<u32> words) {
        for (u32 w : words) {
            StoreLE32(t + at, w);
            at += 4;
        }
    };
    const u32 instances = m_dwCount[KIND_ARMDSP];
    for (u32 i = 0; i < instances; ++i) {
        const Partition& a = m_pPart[KIND_ARMDSP][i];
        const Partition& sub = m_pPart[KIND_SUB][i];
        // Each instance takes 200 bytes, its sub-partition in the second half. Two instances fill
        // bytes 0 to 399, right up to the RAW words at 400.
        put(200 * i, {phys(a.startBlk), a.pages, a.sizeByte, a.extra});
        put(200 * i + 100, {phys(sub.startBlk), 0, sub.pages, sub.sizeByte, 1, 1});
    }
    // The first block after the last instance's area: a start of 200 and 80 blocks give 280.
    const u32 afterArmDsp = instances ? m_pPart[KIND_ARMDSP][instances - 1].startBlk + m_dwArmDspAreaBlks : 0;
    put(400, {m_startRaw[socket], m_endRaw[socket], afterArmDsp, m_dev_blocks - 1});
    put(416, {m_dwCount[KIND_RSC]});
    // Entries of 32 bytes follow the count: the first at 420, the second at 452. The RSC attribute
    // range allows 48, which end at 1956, clear of the signature at 2044.
    for (u32 j = 0; j < m_dwCount[KIND_RSC]; ++j) {
        const Partition& r = m_pPart[KIND_RSC][j];
        const Partition& c = m_pPart[KIND_COMPANION][j];
        // The RSC start is this socket's placed block, while the companion's is written as the
        // host gave it.
        put(420 + 32 * j, {r.extra, c.startBlk, c.startPage, c.sizeByte, phys(r.startBlk), r.startPage,
                           r.pages, r.sizeByte});
    }
    // Fills the last four bytes of the 2048-byte main area; without an instance they stay 0xFF.
    if (instances > 0)
        std::memcpy(t + 2044, kTableSignature, sizeof kTableSignature);
}
