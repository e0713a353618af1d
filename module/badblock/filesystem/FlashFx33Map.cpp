/*
 * Places and builds a bad-block map per socket and merges it into the image pages that carry it.
 * SizeReserve fixes the sizes from which SetUp takes its buffers. Place then chooses the header
 * blocks and writes replacements into the remap_blk fields of the manager's bad-block lists.
 * Generate turns those results into map bytes, so it has to follow Place. During programming,
 * PageData lays slices of the map over image pages, and Translate sends each logical block to the
 * block chosen on each socket.
 */
#include "FlashFx33Map.h"

#include "ByteOrder.h"
#include "badblock/codes/CodeSets.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const u8 kSignature[8] = {'d', 'B', 'B', 'M', '5', '.', '0', '0'};
constexpr u32 kSerialAt = 8, kVersionAt = 12, kPagesAt = 16, kPageShiftAt = 18, kEntriesAt = 20,
              kFirstReserveAt = 24, kReserveAt = 28, kMapsAt = 32, kNextHeaderAt = 36, kCrcAt = 44;
constexpr u32 kVersion = 12;
constexpr u32 kBlockBits = 0x0FFFFFFF; // an entry's block number; the flags above it
constexpr u32 kLine = 256;

// A buffer already held is kept and refilled with 0xFF, so bytes must not exceed the size it was
// taken with. Returns null when the heap refuses.
u8* Take(u8*& buffer, u32 bytes) {
    if (!buffer)
        buffer = static_cast<u8*>(ose::heap_alloc(bytes));
    if (buffer)
        std::memset(buffer, 0xFF, bytes);
    return buffer;
}

void Give(u8*& buffer) {
    if (buffer)
        ose::heap_free(buffer);
    buffer = nullptr;
}

// The smallest n >= 1 with 2^n >= bytes.
u8 PageShift(u32 bytes) {
    // 2048 bytes give 11 and 2049 give 12. The bound of 31 keeps the shift within 32 bits.
    u8 n = 1;
    while (n < 31 && (1u << n) < bytes)
        ++n;
    return n;
}

} // namespace

// Starting values as if the two top blocks were good; FindHeaders replaces them per socket.
FlashFx33Map::FlashFx33Map(const FlashFx33Layout& layout, u32 devBlocks) : m_layout(layout) {
    const u32 upper = devBlocks - 1, lower = devBlocks - 2;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_HeaderPhyBlock[s] = layout.mapInUpper ? upper : lower;
        m_HeaderPhyBlockNext[s] = layout.mapInUpper ? lower : upper;
    }
}

void FlashFx33Map::SizeReserve(BadBlockMgr& mgr) {
    // The product is taken in 64 bits so that a large device cannot overflow it. With D = 1024 and
    // a share of 20, R is 20 and Q is 22.
    u32 reserve = u32(u64(mgr.m_dev_blocks) * m_layout.reservePer1024 / 1024);
    u32 value = 0;
    // A setting of D or more is ignored and the layout's share stays.
    if (mgr.m_prog_api_p->SFValueGet("BB: max allowed", &value) && value < mgr.m_dev_blocks)
        reserve = value;
    mgr.m_blk_bad_max = reserve;
    m_ReservedAreaBlocks = reserve + 2;
    ose::dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", unsigned(mgr.m_blk_bad_max),
                   unsigned(m_ReservedAreaBlocks));
}

void FlashFx33Map::ReadSerial(BadBlockMgr& mgr) {
    m_dwSerialNumber = 0;
    mgr.m_prog_api_p->SFValueGet("Serial Number", &m_dwSerialNumber);
}

void FlashFx33Map::PostSerial() const {
    ose::dbgprintf("Serial Number = 0x%X\n", unsigned(m_dwSerialNumber));
}

void FlashFx33Map::SetUp(BadBlockMgr& mgr) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    m_dwBMPBytes = kHeaderBytes + 4 * m_ReservedAreaBlocks;
    // The map buffer reaches one page past the data, so the last header page's slice
    // reads 0xFF beyond it.
    const u32 bufferBytes = m_dwBMPBytes + mgr.m_page_sz_bytes;
    // Both sizes are compared because the sum alone could stay equal while the page size changed,
    // leaving page buffers of the wrong length.
    if (bufferBytes != m_dwBufferBytes || mgr.m_page_sz_bytes != m_dwPageBytes)
        Release();
    m_dwBufferBytes = bufferBytes;
    m_dwPageBytes = mgr.m_page_sz_bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!Take(m_pBMPBuffer[s], m_dwBufferBytes) || !Take(m_pPageBuffer[s], m_dwPageBytes)) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, m_layout.file, "NO enough memory gotten\n");
            return;
        }

    const u32 d = mgr.m_dev_blocks, img = mgr.m_img_blocks, reserve = m_ReservedAreaBlocks - 2;
    const u32 mapBlk = MapLogBlk(mgr);
    char line[kLine];
    if (img < d) {
        std::snprintf(line, sizeof line,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d "
                      "blocks, Please note the block#%dth within your data file have to be empty, otherwise "
                      "this BBM CANNOT work properly!\n",
                      int(img), int(d), int(mapBlk));
        api->EventLogPost(line);
    }
    std::snprintf(
        line, sizeof line,
        "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block "
        "reserved area!\n",
        int(d - reserve), int(d - 1));
    api->EventLogPost(line);
    // The test sees b before the decrement, so the body runs from D - 1 down to D - R: 1023 to
    // 1004 for D = 1024 and R = 20. Blocks beyond the image are not touched.
    for (u32 b = d; b-- > d - reserve;)
        if (b < img && b != mapBlk)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, mapBlk, true);
    api->SectorSelectCommit();
    api->EventLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

void FlashFx33Map::Release() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        Give(m_pBMPBuffer[s]);
        Give(m_pPageBuffer[s]);
    }
    m_dwBufferBytes = m_dwPageBytes = 0;
}

// FindHeaders goes first because Replace must pass over the two blocks it found. A report answered
// with 0 stops here, leaving later sockets unplaced.
int FlashFx33Map::Place(BadBlockMgr& mgr) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 top = kUnmapped, low = kUnmapped;
        if (!FindHeaders(mgr, s, top, low) || !Replace(mgr, s, top, low))
            return 1;
    }
    return 0;
}

bool FlashFx33Map::Fail(BadBlockMgr& mgr, int s, const char* line) const {
    mgr.m_prog_api_p->EventLogPost(line);
    return mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) != 0;
}

bool FlashFx33Map::FindHeaders(BadBlockMgr& mgr, int s, u32& topBlk, u32& lowBlk) {
    // Signed 64-bit numbers let both searches run below block 0 and end there when no good block
    // is left.
    const s64 reserveStart = s64(mgr.m_dev_blocks) - s64(m_ReservedAreaBlocks - 2);
    s64 top = s64(mgr.m_dev_blocks) - 1;
    while (top >= 0 && mgr.IsListedBad(s, u32(top)))
        --top;
    s64 low = top - 1;
    while (low >= 0 && mgr.IsListedBad(s, u32(low)))
        --low;
    topBlk = top < 0 ? kUnmapped : u32(top);
    lowBlk = low < 0 ? kUnmapped : u32(low);
    // topBlk and lowBlk keep what was found even if a check below unmaps m_HeaderPhyBlock, so
    // Replace still skips both blocks.
    m_HeaderPhyBlock[s] = m_layout.mapInUpper ? topBlk : lowBlk;
    m_HeaderPhyBlockNext[s] = m_layout.mapInUpper ? lowBlk : topBlk;
    // The two texts stay as the 3.3 scheme words them, also where the Tera layout puts the
    // map in the other block. A map block that failed its check is left out, so the map
    // never lands on an image block below the reserve.
    char line[kLine];
    bool go = true;
    // The upper block must lie above the reserve's first block to leave room for the lower one.
    // With the reserve starting at 1004, a top of 1004 fails and a low of 1004 passes. A failing
    // top also makes the low check fail, so a host that continues gets both reports.
    if (top <= reserveStart) {
        if (m_layout.mapInUpper)
            m_HeaderPhyBlock[s] = kUnmapped;
        std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%d", s);
        go = Fail(mgr, s, line);
    }
    if (go && low < reserveStart) {
        if (!m_layout.mapInUpper)
            m_HeaderPhyBlock[s] = kUnmapped;
        std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%d", s);
        go = Fail(mgr, s, line);
    }
    return go;
}

bool FlashFx33Map::Replace(BadBlockMgr& mgr, int s, u32 skipA, u32 skipB) {
    const u32 d = mgr.m_dev_blocks;
    const u32 reserveStart = d - (m_ReservedAreaBlocks - 2);
    BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
    const u32 n = mgr.ListedBadBlocks(s);
    s64 next = s64(d) - 1;
    for (u32 e = 0; e < n; ++e) {
        const u32 b = list[e].blk_num;
        // Such a block stands for itself, so its own map entry holds its own number and no good
        // reserve block is used up.
        if (b > reserveStart) {
            list[e].remap_blk = b;
            continue;
        }
        // next carries over between list entries, so no block is given out twice. With D = 1024,
        // headers 1023 and 1022 and block 1021 bad, the first two bad image blocks get 1020 and
        // 1019.
        while (next >= 0 && (u32(next) == skipA || u32(next) == skipB || mgr.IsListedBad(s, u32(next))))
            --next;
        if (next < s64(reserveStart)) {
            // Below the reserve lie image blocks the engine programs too: the socket is
            // refused rather than given a replacement that another block overwrites.
            for (u32 k = e; k < n; ++k)
                list[k].remap_blk = kUnmapped;
            char line[kLine];
            std::snprintf(line, sizeof line, "No reserved block left to replace block %d at dut%d", int(b),
                          s);
            return Fail(mgr, s, line);
        }
        list[e].remap_blk = u32(next);
        --next;
    }
    return true;
}

void FlashFx33Map::PutEntry(const BadBlockMgr& mgr, u8* map, u32 blk, u32 value) const {
    if (blk >= mgr.m_dev_blocks)
        return;
    // Entries count down from the top of the device: for D = 1024, block 1021 is entry 3, at byte
    // 48 + 8 = 56. Blocks below the last Q are dropped, which keeps the store inside the map data.
    const u32 e = mgr.m_dev_blocks - blk;
    if (e >= 1 && e <= m_ReservedAreaBlocks)
        StoreLE32(map + kHeaderBytes + 4 * (e - 1), value);
}

void FlashFx33Map::Generate(BadBlockMgr& mgr) {
    const u32 d = mgr.m_dev_blocks, q = m_ReservedAreaBlocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* map = m_pBMPBuffer[s];
        if (!map)
            continue;
        std::memset(map, 0xFF, m_dwBMPBytes);
        std::memcpy(map, kSignature, sizeof kSignature);
        StoreLE32(map + kSerialAt, m_dwSerialNumber);
        StoreLE32(map + kVersionAt, kVersion);
        StoreLE16(map + kPagesAt, u16(mgr.m_blk_sz_pages));
        map[kPageShiftAt] = PageShift(mgr.m_mainarea_sz_bytes);
        map[kPageShiftAt + 1] = 0;
        StoreLE16(map + kEntriesAt, u16(q));
        StoreLE16(map + kEntriesAt + 2, 0);
        StoreLE32(map + kFirstReserveAt, d - q);
        StoreLE32(map + kReserveAt, q);
        StoreLE32(map + kMapsAt, 1);
        const u32 next = m_HeaderPhyBlockNext[s];
        // The block number takes three bytes with a zero above them; kUnmapped therefore reads FF
        // FF FF 00.
        map[kNextHeaderAt] = u8(next);
        map[kNextHeaderAt + 1] = u8(next >> 8);
        map[kNextHeaderAt + 2] = u8(next >> 16);
        map[kNextHeaderAt + 3] = 0;
        StoreLE32(map + kNextHeaderAt + 4, 0);
        StoreLE32(map + kCrcAt, 0);
        const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
        for (u32 e = 0, n = mgr.ListedBadBlocks(s); e < n; ++e)
            if (list[e].remap_blk != kUnmapped)
                PutEntry(mgr, map, list[e].remap_blk, list[e].blk_num & kBlockBits);
        // Header entries carry their own block number plus the flag: block 1023 becomes
        // 0x100003FF.
        for (u32 header : {m_HeaderPhyBlock[s], next})
            if (header != kUnmapped)
                PutEntry(mgr, map, header, (header & kBlockBits) + kHeaderFlag);
        // Taken over the header and all Q entries while its own field is still zero, so every
        // other store must come before it. The byte swap follows, which means the CRC covers the
        // unswapped order.
        StoreLE32(map + kCrcAt, Crc32Ieee(map, m_dwBMPBytes));
        // The target reads the map through its 16-bit bus: CRC included.
        if (mgr.m_dev_word_size == 2)
            mgr.BBMgr_SwapEndian(map, m_dwBMPBytes, nullptr, 16);
    }
}

bool FlashFx33Map::IsHeaderPage(const BadBlockMgr& mgr, u32 blk, u32 page) const {
    const u32 main = mgr.m_mainarea_sz_bytes;
    // The page at the quotient is included to catch a partial last slice: 136 map bytes on
    // 2048-byte pages need page 0 only. An exact fit of 2048 bytes also claims page 1, whose main
    // area is then all 0xFF.
    return main != 0 && m_pBMPBuffer[0] && blk == MapLogBlk(mgr) && page <= m_dwBMPBytes / main;
}

void FlashFx33Map::PageData(BadBlockMgr& mgr, u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                            ImagePageInfo& window) const {
    mgr.BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!IsHeaderPage(mgr, blk, page))
        return;
    // Saved before the loop, because data[0] is overwritten on its first pass while the later
    // sockets still copy from the image page.
    const u8* image = data[0];
    const u32 main = mgr.m_mainarea_sz_bytes;
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buffer = m_pPageBuffer[s];
        std::memcpy(buffer, image, m_dwPageBytes);
        // Only the main area is replaced; the spare bytes stay those of the image page.
        std::memcpy(buffer, m_pBMPBuffer[s] + page * main, main);
        data[s] = buffer;
    }
}

void FlashFx33Map::Translate(const BadBlockMgr& mgr, u32 logBlk, u32 phys[4]) const {
    if (logBlk == MapLogBlk(mgr)) {
        // A socket whose map block failed its check has kUnmapped here, so its map is not
        // programmed.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            phys[s] = m_HeaderPhyBlock[s];
        ose::dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", int(phys[0]),
                       int(phys[1]), int(phys[2]), int(phys[3]));
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = logBlk;
        const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[s];
        for (u32 e = 0, n = mgr.ListedBadBlocks(s); e < n; ++e)
            if (list[e].blk_num == logBlk) {
                phys[s] = list[e].remap_blk;
                break;
            }
    }
}
