/*
 * Converts between a socket's bad-block list and table pages that hold two bits a block, 3 meaning
 * good. Write lays the table over a copy of the image page and adds signature, marker and check
 * bytes; Read verifies signature and checks before it merges bad blocks into badInfo, one bit per
 * socket. Both take sector counts and first blocks from the same helpers, so a change there moves
 * writer and reader together.
 */
#include "TablePages.h"

#include "badblock/codes/CodeSets.h"

#include <cstring>

namespace {
void Rs520TableChecks(const u8* table, u8* out) {
    Rs520Checks(table, out);
}
} // namespace

// The pieces sit end to end: 4 signature bytes from 514 reach 518, and 10 check bytes from there
// reach 528, the sector size.
const TablePageLayout kRs520TablePages = {528, 512,    1,      512, 0x01, 514,
                                          4,   "Bbt0", "1tbB", 518, 10,   Rs520TableChecks};

namespace TablePages {

namespace {

constexpr u32 kBlocksPerByte = 4;
constexpr u32 kMaxCheckBytes = 32;

// First block of sector j of page q.
u64 FirstBlock(const TablePageLayout& layout, const BadBlockMgr& mgr, u32 q, u32 j) {
    // With a 2048-byte main area and 512 table bytes, page 1 starts at block 8192 and its sector 1
    // at 8192 + 2048 = 10240.
    return u64(q) * kBlocksPerByte * mgr.m_mainarea_sz_bytes + u64(j) * kBlocksPerByte * layout.tableBytes;
}

// A layout whose pieces do not fit its sector is not written or read at all.
bool Fits(const TablePageLayout& layout) {
    // The first limit protects the fixed buffer that Read computes check bytes into.
    return layout.checkBytes <= kMaxCheckBytes && layout.tableBytes <= layout.sectorBytes &&
           layout.checkOffset + layout.checkBytes <= layout.sectorBytes &&
           layout.signatureOffset + layout.signatureBytes <= layout.sectorBytes &&
           layout.markerOffset < layout.sectorBytes;
}

} // namespace

u32 Sectors(const TablePageLayout& layout, const BadBlockMgr& mgr) {
    return layout.sectorBytes ? mgr.m_full_page_sz_bytes / layout.sectorBytes : 0;
}

u32 PagesPerCopy(const BadBlockMgr& mgr) {
    const u64 perPage = u64(kBlocksPerByte) * mgr.m_mainarea_sz_bytes;
    // Rounds up: at 8192 blocks a page, 8192 blocks take one page and 8193 take two.
    return perPage ? u32((mgr.m_dev_blocks + perPage - 1) / perPage) : 0;
}

void Write(const TablePageLayout& layout, BadBlockMgr& mgr, int socket, u32 q, bool lastBlock,
           const u8* imagePage, u8* page) {
    const u32 full = mgr.m_full_page_sz_bytes;
    // The image supplies no more than its own page size; the rest up to the full page becomes
    // 0xFF, so the output buffer must hold a full page.
    const u32 copied = mgr.m_page_sz_bytes < full ? mgr.m_page_sz_bytes : full;
    std::memcpy(page, imagePage, copied);
    std::memset(page + copied, 0xFF, full - copied);
    if (!Fits(layout))
        return;
    // The edits are made between two swaps. The layout test returns before the first one, so a
    // page left alone keeps its byte order.
    mgr.BBMgr_SwapEndian(page, 0, nullptr, 0);
    const u32 sectors = Sectors(layout, mgr);
    if (sectors > 0)
        std::memcpy(page + layout.signatureOffset,
                    lastBlock ? layout.lastBlockSignature : layout.otherSignature, layout.signatureBytes);
    const u32 listed = mgr.ListedBadBlocks(socket);
    const u64 span = u64(kBlocksPerByte) * layout.tableBytes;
    for (u32 j = 0; j < sectors; ++j) {
        u8* sector = page + j * layout.sectorBytes;
        // Starts with every block of the sector good; listed blocks are cleared below.
        std::memset(sector, 0xFF, layout.tableBytes);
        if (j == layout.markerSector)
            sector[layout.markerOffset] = layout.markerValue;
        const u64 first = FirstBlock(layout, mgr, q, j);
        if (mgr.m_dev_blocks >= first) {
            for (u32 e = 0; e < listed; ++e) {
                const u64 b = mgr.m_blk_bad_tbl[socket][e].blk_num;
                if (b < first || b >= first + span)
                    continue;
                const u32 d = u32(b - first);
                // Block 5 of a sector is pair 1 of byte 1: the mask is 0xF3, which turns 0xFF into
                // 0xF3.
                sector[d / kBlocksPerByte] &= u8(~(3u << (2 * (d % kBlocksPerByte))));
            }
        }
        // Computed last, so that whatever the checks cover is final. Sectors past the device get
        // them too, because Read checks those as well.
        layout.checks(sector, sector + layout.checkOffset);
    }
    mgr.BBMgr_SwapEndian(page, 0, nullptr, 0);
}

TABLE_PAGE_E Read(const TablePageLayout& layout, BadBlockMgr& mgr, int socket, u32 q, u16* slots, u8* page,
                  u8* badInfo) {
    std::memset(page, 0xFF, mgr.m_page_sz_bytes);
    mgr.BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(slots), 0, 0);
    mgr.BBMgr_SwapEndian(page, 0, nullptr, 0);
    // Only the sectors that fit the page are looked at; the bad blocks come from those that
    // describe blocks of the device.
    u32 sectors = Sectors(layout, mgr);
    if (!Fits(layout) || sectors == 0)
        return TABLE_PAGE_SIGNATURE_ERROR;
    // Counts whole sectors within the page size: 2048 bytes hold three of 528, though a full page
    // of 2112 has four.
    if (u64(sectors) * layout.sectorBytes > mgr.m_page_sz_bytes)
        sectors = mgr.m_page_sz_bytes / layout.sectorBytes;
    u32 used = 0;
    while (used < sectors && mgr.m_dev_blocks >= FirstBlock(layout, mgr, q, used))
        ++used;
    // Tested before the signature, so a page past the device is not mistaken for a damaged one.
    if (used == 0)
        return TABLE_PAGE_BEYOND_DEVICE;
    const u8* signature = page + layout.signatureOffset;
    // Either signature will do; the result does not say which one was found.
    if (std::memcmp(signature, layout.lastBlockSignature, layout.signatureBytes) != 0 &&
        std::memcmp(signature, layout.otherSignature, layout.signatureBytes) != 0)
        return TABLE_PAGE_SIGNATURE_ERROR;
    // The writer gives every sector its check bytes, so every sector is checked: a copy
    // damaged anywhere is not trusted for any block.
    for (u32 j = 0; j < sectors; ++j) {
        const u8* sector = page + j * layout.sectorBytes;
        u8 checks[kMaxCheckBytes];
        layout.checks(sector, checks);
        if (std::memcmp(checks, sector + layout.checkOffset, layout.checkBytes) != 0)
            return TABLE_PAGE_ECC_ERROR;
    }
    // A separate loop after the checks, so a page that fails them leaves badInfo untouched.
    for (u32 j = 0; j < used; ++j) {
        const u8* sector = page + j * layout.sectorBytes;
        const u64 first = FirstBlock(layout, mgr, q, j);
        for (u32 i = 0; i < layout.tableBytes; ++i) {
            if (sector[i] == 0xFF)
                continue;
            for (u32 pair = 0; pair < kBlocksPerByte; ++pair) {
                const u64 b = first + u64(kBlocksPerByte) * i + pair;
                // Any pair other than 3 counts as bad, although Write produces only 0. The range
                // test keeps the tail of the last sector from writing past badInfo, which needs
                // one entry per device block. Bits are only added, so the caller clears the array
                // beforehand.
                if (((sector[i] >> (2 * pair)) & 3) != 3 && b < mgr.m_dev_blocks)
                    badInfo[b] |= u8(1u << socket);
            }
        }
    }
    return TABLE_PAGE_OK;
}

} // namespace TablePages
