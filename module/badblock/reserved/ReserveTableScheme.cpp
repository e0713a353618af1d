/*
 * Keeps a per-socket map from logical to physical blocks and builds the table pages that record
 * bad-block replacements. Initialize derives the block numbers into m_n, refuses geometries that
 * do not fit, allocates the buffers and sets the program selection, so it must run first.
 * BadBlocksReadNotify then has MapBlocks choose replacements and fill the map, and
 * BMPBufferGenerate turn the results into page 0 of the table blocks. The two stages share
 * remap_blk in the bad-block list, m_count and m_next. BlockNumTranslate and PageDataGet only hand
 * out what those stages left behind.
 */
#include "badblock/reserved/ReserveTableScheme.h"

#include "ByteOrder.h"
#include "badblock/EccGen.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/ListPageLimit.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kSector = 512;
// One sector plus its spare chunk, 512 + 16. The fit check, PutStream, WritePage and Seal all step
// by it and must agree.
constexpr u32 kChunk = 528;
constexpr u32 kSpareChunk = 16;
constexpr u32 kNoBlock = ReserveTableLayout::kNoBlock;

} // namespace

// The layout is kept by reference, so the record must outlive the scheme. Nothing is allocated
// here, and m_n stays zero until Initialize, so NumBlocksProgGet answers 0 before that.
ReserveTableScheme::ReserveTableScheme(const ReserveTableLayout& layout, u32 devBlocks, u32 imgBlocks,
                                       u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                                       FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_layout(layout), m_n(), m_pages(), m_pFillerPage(nullptr), m_dwBlockMap(), m_count(), m_next() {}

// Pages, maps and filler go back through m_prog_api_p, which must therefore still be valid when
// the scheme is destroyed.
ReserveTableScheme::~ReserveTableScheme() {
    m_pages.Release(m_prog_api_p);
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    if (m_pFillerPage)
        m_prog_api_p->Free(m_pFillerPage);
    m_pFillerPage = nullptr;
}

// Only reports the error; callers leave their own function with "return Fail(...)" so that no
// later step works on refused numbers.
void ReserveTableScheme::Fail(u16 line, const char* msg) const {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, m_layout.file, msg);
}

u32 ReserveTableScheme::StreamBytes() const {
    if (m_layout.pageCode != ReserveTableLayout::PAGE_RS_CHUNKS)
        return m_mainarea_sz_bytes;
    // Rounded up to whole sectors, because chunks are written and sealed whole: a main area of 520
    // bytes gives a stream of 1024.
    return (m_mainarea_sz_bytes + kSector - 1) / kSector * kSector;
}

// Example: a 4-byte signature and 2-byte fields with a next candidate make a header of 8 bytes, so
// a 2048-byte stream holds (2048 - 8) / 4 = 510 pairs. A stream no longer than the header holds
// none, which also keeps the unsigned subtraction from wrapping.
u32 ReserveTableScheme::TableCapacity() const {
    const u32 header = m_layout.signatureBytes + m_layout.fieldBytes * (m_layout.hasNext ? 2 : 1);
    const u32 stream = StreamBytes();
    return stream > header ? (stream - header) / (2 * m_layout.fieldBytes) : 0;
}

void ReserveTableScheme::Initialize() {
    // Must come before everything else here, since the checks, the selection and later the maps
    // all read m_n.
    m_layout.numbers(m_dev_blocks, m_mainarea_sz_bytes, m_n);
    char line[96];
    std::snprintf(line, sizeof line, m_layout.totalLine, int(m_dev_blocks), int(m_n.rbaBlocks));
    m_prog_api_p->EventLogPost(line);
    std::snprintf(line, sizeof line, "User Block Start=%d", int(m_n.ubaStart));
    m_prog_api_p->EventLogPost(line);

    // Signed 64-bit, since rbaBlocks may be negative and the sum must not wrap.
    const s64 rbaEnd = s64(m_n.rbaStart) + m_n.rbaBlocks;
    if (m_img_blocks > m_dev_blocks)
        return Fail(m_layout.checkLines[0], "Image blks exceed device blks");
    if (m_n.ubaStart >= m_dev_blocks)
        return Fail(m_layout.checkLines[1], "UBA area exceeds device size.");
    if ((m_layout.rbaEndCheck ? rbaEnd : s64(m_n.rbaStart)) > s64(m_dev_blocks))
        return Fail(m_layout.checkLines[2], "RBA area exceeds device size.");
    if (m_n.rbaStart <= m_n.ubaStart && s64(m_n.ubaStart) <= rbaEnd)
        return Fail(m_layout.checkLines[3], "UBA start block is in RBA area.");
    // A device too small for any reserve (193 keeps none below 1024 blocks) would count
    // programmed blocks beyond its last one.
    if (m_n.progBlocks > m_dev_blocks)
        return Fail(m_layout.checkLines[2], "RBA area exceeds device size.");
    // The host's windows end with the image: a table block beyond it would never be
    // handed out, and the devices would go without their tables unseen.
    const u32 lastTable =
        m_n.bbtDupBlk == kNoBlock || m_n.bbtDupBlk < m_n.bbtBlk ? m_n.bbtBlk : m_n.bbtDupBlk;
    // Blocks count from 0, so an image of n blocks reaches block n - 1 and n must exceed
    // lastTable. A count of 0 skips the check.
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    if (imageBlocks > 0 && imageBlocks <= lastTable)
        return Fail(__LINE__, "Image does not reach the BBT blocks.");
    // Every sector's code must lie inside the page: a chunk of 528 bytes, or a spare chunk
    // of 16 bytes a whole sector (the BCH codes).
    const u32 sectors = (m_mainarea_sz_bytes + kSector - 1) / kSector;
    // Example: 2048 main bytes are 4 sectors, needing 4 * 528 = 2112 bytes of page for chunks or 4
    // * 16 = 64 spare bytes for the BCH codes. The Hamming layout passes unchecked because Seal
    // tests the sizes it needs itself.
    const bool fits =
        m_layout.pageCode == ReserveTableLayout::PAGE_RS_CHUNKS
            ? sectors * kChunk <= m_full_page_sz_bytes
            : m_layout.pageCode == ReserveTableLayout::PAGE_HAMMING_6 ||
                  (m_mainarea_sz_bytes % kSector == 0 && sectors * kSpareChunk <= m_spare_sz_bytes);
    if (!fits)
        return Fail(__LINE__, "Page Size is not supported");

    // The limit never exceeds the number of replacements the reserve could supply. It is lowered
    // before the capacity check and the base's initialisation, so both see the final value; a
    // negative reserve size leaves it alone.
    if (m_n.rbaBlocks >= 0 && u32(m_n.rbaBlocks) < m_blk_bad_max)
        m_blk_bad_max = u32(m_n.rbaBlocks);
    if (!ListPageLimitCheck(*this, TableCapacity(), ErrorSite{__LINE__, m_layout.file}))
        return;
    BadBlockMgr::Initialize();

    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, m_layout.file});
    m_pages.AllocateFromHost(m_prog_api_p, m_full_page_sz_bytes, ErrorSite{__LINE__, m_layout.file});
    // The null test keeps a second Initialize from allocating another filler page over the first.
    if (m_layout.filler && !m_pFillerPage) {
        m_pFillerPage = static_cast<u8*>(m_prog_api_p->Malloc(m_full_page_sz_bytes));
        if (!m_pFillerPage)
            return Fail(m_layout.fillerLine, m_layout.fillerRefusal);
        // Socket -1 asks for the filler: zeros with the layout's code, and no signature, header or
        // pairs.
        WritePage(m_pFillerPage, -1);
    }

    // Only the user blocks the host selected and the table blocks are programmed.
    FlashProgAPI* api = m_prog_api_p;
    // Last block of the reserve. It can lie past the device when the layout checks only the
    // reserve's start, hence the clamp in reserveOut.
    const u32 outLast = rbaEnd > 0 ? u32(rbaEnd - 1) : 0;
    auto tablesIn = [&] {
        api->SectorSelectSet(SELECT_MAP_PROGRAM, m_n.bbtBlk, true);
        ose::dbgprintf("%d devices set enabled for BBT program\n", int(m_n.bbtBlk));
        if (m_n.bbtDupBlk != kNoBlock) {
            api->SectorSelectSet(SELECT_MAP_PROGRAM, m_n.bbtDupBlk, true);
            ose::dbgprintf("%d devices set enabled for BBT program\n", int(m_n.bbtDupBlk));
        }
        api->SectorSelectCommit();
    };
    auto reserveOut = [&] {
        if (rbaEnd > 0)
            PartitionSelection::Deselect(api, SELECT_MAP_PROGRAM, m_n.deselectFrom,
                                         outLast < m_dev_blocks ? outLast : m_dev_blocks - 1);
        api->SectorSelectCommit();
    };
    // The order decides the outcome where the deselected range covers a table block: the later
    // step wins. With the reserve taken out first, the tables are selected again afterwards.
    if (m_layout.selectTablesFirst) {
        tablesIn();
        reserveOut();
    } else {
        reserveOut();
        tablesIn();
    }
}

void ReserveTableScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

// Fixed by the device's size, whatever was found bad; Initialize refuses a value above the
// device's block count.
u32 ReserveTableScheme::NumBlocksProgGet() {
    return m_n.progBlocks;
}

u32 ReserveTableScheme::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void ReserveTableScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    // The base fills data and window from the image first; the code below replaces the data only
    // for table blocks.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    // blk is a logical number, so the comparison holds wherever a socket's table was physically
    // placed.
    if (blk != m_n.bbtBlk && (m_n.bbtDupBlk == kNoBlock || blk != m_n.bbtDupBlk))
        return;
    if (page == 0) {
        ose::dbgprintf("Map Block = %d\n", int(blk));
        m_pages.Hand(0x0F, mode, data);
    } else if (m_pFillerPage) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            data[i] = m_pFillerPage;
    }
}

// The socket index becomes a one-bit mask, so socket 2 is reported as 0x04. Callers turn a true
// answer into result 1 but carry on, so the socket still gets its map and table.
bool ReserveTableScheme::FailSocket(int socket, const char* line) {
    m_prog_api_p->EventLogPost(line);
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << socket), 0, 1) == 0;
}

// Ignores logical blocks outside the device, which also makes it harmless to pass kNoBlock for a
// duplicate that a layout does not have.
void ReserveTableScheme::SetMap(int socket, u32 logBlk, u32 phys) {
    if (logBlk < m_dev_blocks)
        m_dwBlockMap[socket][logBlk] = phys;
}

// A failed acceptance check returns before anything is rebuilt, leaving the maps and pages of the
// previous run.
int ReserveTableScheme::BadBlocksReadNotify() {
    int result = AcceptanceCheck(m_layout.baseBlockZeroFails);
    if (result != 0)
        return result;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (MapBlocks(i) != 0)
            result = 1;
    // Needs the count, next candidate and remap_blk values set by MapBlocks. It runs even when a
    // socket failed.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        BMPBufferGenerate(i);
    return result;
}

// Relies on the bad-block list being in ascending order, since the replacement walk stops at the
// first entry not below walkBelow.
int ReserveTableScheme::MapBlocks(int socket) {
    ose::dbgprintf("MapBlocks Skt#%d\n", socket);
    int result = 0;
    char line[96];
    BadBlkTable* list = m_blk_bad_tbl[socket];
    const u32 listed = ListedBadBlocks(socket);
    // Zero marks an entry without a replacement; the map step below skips such entries, and stale
    // values from an earlier device must not survive.
    for (u32 e = 0; e < listed; ++e)
        list[e].remap_blk = 0;
    if (m_layout.block0Line && IsListedBad(socket, 0)) {
        std::snprintf(line, sizeof line, "0 block is bad block on DUT%d \n", HostSocket(socket));
        if (FailSocket(socket, line))
            result = 1;
    }

    // Replacements from the top of the reserve down; listed candidates are passed over
    // and counted.
    u32 count = 0;
    for (u32 e = 0; e < listed; ++e)
        if (list[e].blk_num < m_n.countBelow)
            ++count;
    // Example: with a reserve of 1000 to 1023, both bounds at 1000 and blocks 5, 9 and 1022
    // listed, count starts at 2. Block 5 gets 1023; for block 9 the listed 1022 is passed over,
    // raising count to 3, and 1021 is taken, so next becomes 1020. The candidate is signed so that
    // a reserve starting at block 0 can run down to -1 and end the walk.
    s64 candidate = s64(m_n.rbaStart) + m_n.rbaBlocks - 1;
    for (u32 e = 0; e < listed && list[e].blk_num < m_n.walkBelow; ++e) {
        while (candidate >= s64(m_n.rbaStart) && IsListedBad(socket, u32(candidate))) {
            --candidate;
            ++count;
        }
        if (candidate < s64(m_n.rbaStart))
            break;
        list[e].remap_blk = u32(candidate);
        ose::dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n",
                       socket, int(list[e].blk_num), int(candidate));
        --candidate;
    }
    m_count[socket] = count;
    // The block after the last one taken; it has not yet been compared with the list.
    m_next[socket] = u32(candidate);

    u32* map = m_dwBlockMap[socket];
    // Starts again from identity so that no replacement from an earlier device remains.
    for (u32 b = 0; b < m_dev_blocks; ++b)
        map[b] = b;
    for (u32 e = 0; e < listed; ++e)
        if (list[e].remap_blk != 0)
            SetMap(socket, list[e].blk_num, list[e].remap_blk);
    // Comes after the replacements, because a table block's placement must override any
    // replacement its logical block was just given.
    PlaceTables(socket, result);
    for (u32 b = 0; b < m_dev_blocks; ++b)
        if (map[b] != b)
            ose::dbgprintf("Log Block#%d  Phy Block#%d\n", int(b), int(map[b]));
    return result;
}

void ReserveTableScheme::PlaceTables(int socket, int& result) {
    char line[96];
    const u32 bbt = m_n.bbtBlk, dup = m_n.bbtDupBlk;
    switch (m_layout.tables) {
    case ReserveTableLayout::TABLES_SEARCHED: {
        u32 primary = kNoBlock, duplicate = kNoBlock;
        // Stops at rbaStart - 2 so that at least one block is left above the primary for the
        // duplicate. Example: table block 1000, reserve at 1004, blocks 1000 and 1003 listed: the
        // primary goes to 1001 and the duplicate to 1002.
        for (u32 b = bbt; b + 2 <= m_n.rbaStart && primary == kNoBlock; ++b)
            if (!IsListedBad(socket, b))
                primary = b;
        if (primary != kNoBlock)
            for (u32 b = m_n.rbaStart - 1; b > primary && duplicate == kNoBlock; --b)
                if (!IsListedBad(socket, b))
                    duplicate = b;
        // Covers a missing primary too, since the duplicate is searched for only once a primary
        // exists.
        if (duplicate == kNoBlock) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, m_layout.tableErrorLine, m_layout.tableErrorFile,
                                         ".");
            return;
        }
        ose::dbgprintf("%d ==> %d\n", int(bbt), int(primary));
        ose::dbgprintf("%d ==> %d\n", int(dup), int(duplicate));
        SetMap(socket, bbt, primary);
        SetMap(socket, dup, duplicate);
        break;
    }
    case ReserveTableLayout::TABLES_BLOCK0:
        // Block 0 is not tested here; MapBlocks has already reported a listed one if the layout
        // sets block0Line.
        SetMap(socket, bbt, 0);
        break;
    case ReserveTableLayout::TABLES_TOP_TWO: {
        const u32 top[2] = {m_dev_blocks - 2, m_dev_blocks - 1};
        for (u32 t : top)
            if (IsListedBad(socket, t)) {
                std::snprintf(line, sizeof line, "BBT block %d is bad block on DUT%d \n", int(t),
                              HostSocket(socket));
                if (FailSocket(socket, line))
                    result = 1;
            }
        // Mapped even when listed; the failure is carried by result, not by the map.
        SetMap(socket, bbt, top[0]);
        SetMap(socket, dup, top[1]);
        break;
    }
    case ReserveTableLayout::TABLES_SEARCHED_BELOW_DUP: {
        u32 primary = kNoBlock, duplicate = kNoBlock;
        for (u32 b = bbt; b < dup && primary == kNoBlock; ++b)
            if (!IsListedBad(socket, b))
                primary = b;
        // Keeps the duplicate above the primary. Without a primary, the search still runs down to
        // just above the table block, so a good duplicate is placed although the socket fails.
        const u32 floor = primary == kNoBlock ? bbt : primary;
        for (u32 b = dup; b > floor && duplicate == kNoBlock; --b)
            if (!IsListedBad(socket, b))
                duplicate = b;
        // The image blocks between the two tables stay in place, but never on a bad
        // block or under a moved table.
        for (u32 b = bbt + 1; b < dup && b < m_dev_blocks; ++b)
            if (IsListedBad(socket, b) || b == primary || b == duplicate)
                SetMap(socket, b, BlockMap::kUnmapped);
        SetMap(socket, bbt, primary == kNoBlock ? BlockMap::kUnmapped : primary);
        SetMap(socket, dup, duplicate == kNoBlock ? BlockMap::kUnmapped : duplicate);
        if (primary == kNoBlock || duplicate == kNoBlock) {
            std::snprintf(line, sizeof line, "No good block for the BBT on DUT%d \n", HostSocket(socket));
            if (FailSocket(socket, line))
                result = 1;
        }
        break;
    }
    }
}

// Offsets count stream bytes, and each byte is placed separately so that a field may straddle two
// chunks: four bytes at stream offset 510 land at page offsets 510, 511, 528 and 529. In
// big-endian order, 0x0123 in two bytes is stored as 01 23, otherwise as 23 01.
void ReserveTableScheme::PutStream(u8* page, u32 at, u32 value, u32 bytes) const {
    for (u32 k = 0; k < bytes; ++k) {
        const u32 shift = 8 * (m_layout.bigEndian ? bytes - 1 - k : k);
        const u32 s = at + k;
        const u32 off =
            m_layout.pageCode == ReserveTableLayout::PAGE_RS_CHUNKS ? s / kSector * kChunk + s % kSector : s;
        page[off] = u8(value >> shift);
    }
}

void ReserveTableScheme::WritePage(u8* page, int socket) const {
    const bool chunks = m_layout.pageCode == ReserveTableLayout::PAGE_RS_CHUNKS;
    const u32 stream = StreamBytes();
    if (chunks) {
        // Clears the whole page first, so that bytes behind the last chunk are 0x00 and not left
        // over from allocation.
        std::memset(page, 0x00, m_full_page_sz_bytes);
        for (u32 c = 0; c < stream / kSector; ++c) {
            std::memset(page + c * kChunk, socket < 0 ? 0x00 : m_layout.fill, kSector);
            std::memset(page + c * kChunk + kSector, 0xFF, kSpareChunk);
        }
    } else {
        std::memset(page, socket < 0 ? 0x00 : m_layout.fill, m_mainarea_sz_bytes);
        std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    }
    if (socket >= 0) {
        std::memcpy(page, m_layout.signature, m_layout.signatureBytes); // stream bytes 0-3 lie in chunk 0
        const u32 w = m_layout.fieldBytes;
        u32 at = m_layout.signatureBytes;
        PutStream(page, at, m_count[socket], w);
        at += w;
        if (m_layout.hasNext) {
            PutStream(page, at, m_next[socket], w);
            at += w;
        }
        const BadBlkTable* list = m_blk_bad_tbl[socket];
        const u32 listed = ListedBadBlocks(socket);
        // Ends at the first entry not below pairsBelow, or when a whole pair no longer fits. An
        // entry without a replacement is written with 0 as its partner.
        for (u32 e = 0; e < listed && list[e].blk_num < m_n.pairsBelow && at + 2 * w <= stream; ++e) {
            PutStream(page, at, list[e].blk_num, w);
            PutStream(page, at + w, list[e].remap_blk, w);
            at += 2 * w;
        }
    }
    // Must stay last, as the codes are computed over the bytes written above.
    Seal(page);
}

void ReserveTableScheme::Seal(u8* page) const {
    u8* spare = page + m_mainarea_sz_bytes;
    const u32 sectors = (m_mainarea_sz_bytes + kSector - 1) / kSector;
    switch (m_layout.pageCode) {
    case ReserveTableLayout::PAGE_BCH4_SPARE:
        BrcmPageParity(page, m_mainarea_sz_bytes, spare,
                       m_spare_sz_bytes); // the page was checked at Initialize
        break;
    case ReserveTableLayout::PAGE_BCH13_SPARE:
        // The nine 0xFF bytes match spare bytes 0-8 of the sector's chunk as WritePage left them.
        // The code goes behind them, so sector 1's starts at spare byte 16 + 9 = 25.
        for (u32 s = 0; s < sectors; ++s) {
            u8 message[kSector + 9];
            std::memcpy(message, page + s * kSector, kSector);
            std::memset(message + kSector, 0xFF, 9);
            Rba4BcmSectorCode(message, spare + kSpareChunk * s + 9);
        }
        break;
    case ReserveTableLayout::PAGE_HAMMING_6:
        // The code covers the first 512 bytes and ends at spare byte 8, hence the two minimum
        // sizes.
        if (m_mainarea_sz_bytes >= kSector && m_spare_sz_bytes >= 9)
            EccGen_S(page, spare + 6);
        break;
    case ReserveTableLayout::PAGE_RS_CHUNKS:
        // Works on chunk offsets, not on the spare pointer: chunk 1 has its data at 528 and its
        // spare bytes at 1040.
        for (u32 c = 0; c < StreamBytes() / kSector; ++c)
            Rs528ChunkParity(page + c * kChunk, page + c * kChunk + kSector);
        break;
    }
}

// Does nothing for a socket without a page buffer. The page is rewritten in full, so nothing of
// the previous table remains.
void ReserveTableScheme::BMPBufferGenerate(int socket) {
    u8* page = m_pages.Page(socket);
    if (!page)
        return;
    WritePage(page, socket);
    ose::dbgprintf("Skt#%d table: count %d, next %d\n", socket, int(m_count[socket]), int(m_next[socket]));
}
