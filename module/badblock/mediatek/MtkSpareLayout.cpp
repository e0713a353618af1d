/*
 * Writes the codes, value and checksum into the spare area of a generated page, in one of two
 * formats. Both writers first work out the spare size in bytes and whether the page counts as
 * large, then place each field at a fixed offset if it fits. They change only the spare buffer, so
 * the main data must be final before the call, and so must any spare bytes that a code or the sum
 * covers.
 */
#include "badblock/mediatek/MtkSpareLayout.h"

#include "ByteOrder.h"
#include "badblock/codes/MediaTekCodes.h"

namespace {

constexpr u32 kLargeMain = 2048;
constexpr u32 kSector = 512;
constexpr u32 kLargeSectors = 4;
constexpr u32 kVer1Codes = 44;      // ordinary large page: sector s at 44 + 4 s
constexpr u32 kVer1TableCodes = 8;  // table large page: sector s at 8 + 16 s
constexpr u32 kVer1TableStride = 16;
constexpr u32 kVer1TableValue = 4;
constexpr u32 kSmallCode = 8;       // ordinary small page
constexpr u32 kSmallTableCode = 0;  // table small page
constexpr u32 kSmallTableValue = 12;
constexpr u32 kChunk = 16;

// The two tests differ on wide devices: a page of 1024 two-byte words is large by main bytes but
// not by words.
bool Large(const BadBlockMgr& mgr, const MtkSpareLayout& layout) {
    return layout.largeByMainBytes ? mgr.m_page_size * mgr.m_dev_word_size == kLargeMain
                                   : mgr.m_page_size == kLargeMain;
}

u32 SpareBytes(const BadBlockMgr& mgr) {
    return mgr.m_spare_sz_words * mgr.m_dev_word_size;
}

u32 TableSectors(const MtkSpareLayout& layout) {
    return layout.tablePageSectors < kLargeSectors ? layout.tablePageSectors : kLargeSectors;
}

// A code takes four bytes and is written whole or not at all.
void PutCode(const u8* sector, u8* spare, u32 at, u32 spareBytes) {
    if (at + 4 <= spareBytes)
        GetECCVal(sector, spare + at);
}

void PutValue(u8* spare, u32 at, u32 spareBytes, int value) {
    if (at + 4 <= spareBytes)
        StoreLE32(spare + at, u32(value));
}

} // namespace

void SetSpareAreaValues(const BadBlockMgr& mgr, const MtkSpareLayout& layout, const u8* pageData, u8* spare,
                        bool tablePage, int value) {
    const u32 spareBytes = SpareBytes(mgr);
    const bool large = Large(mgr, layout);
    if (tablePage) {
        if (large) {
            // With two sectors the codes land at bytes 8 and 24, clear of the value at 4.
            for (u32 s = 0; s < TableSectors(layout); ++s)
                PutCode(pageData + kSector * s, spare, kVer1TableCodes + kVer1TableStride * s, spareBytes);
            if (layout.tableValue)
                PutValue(spare, kVer1TableValue, spareBytes, value);
        } else {
            PutCode(pageData, spare, kSmallTableCode, spareBytes);
            if (layout.tableValue)
                PutValue(spare, kSmallTableValue, spareBytes, value);
        }
        // Leaves before the sum, which on a small table page with a 16-byte spare would overwrite
        // the last half of the value at 12-15.
        return;
    }
    if (large) {
        for (u32 s = 0; s < kLargeSectors; ++s)
            PutCode(pageData + kSector * s, spare, kVer1Codes + 4 * s, spareBytes);
    } else {
        PutCode(pageData, spare, kSmallCode, spareBytes);
    }
    // The sum includes the codes just written.
    const u32 words = spareBytes / 2;
    if (words < 1)
        return;
    u32 sum = 0;
    // The last word is left out because the sum is stored there. A 64-byte spare sums bytes 0-61
    // and stores the low 16 bits at 62.
    for (u32 w = 0; w + 1 < words; ++w)
        sum += LoadLE16(spare + 2 * w);
    StoreLE16(spare + spareBytes - 2, u16(sum));
}

void SetSpareAreaValues_Ver2(const BadBlockMgr& mgr, const MtkSpareLayout& layout, const u8* pageData,
                             u8* spare, bool tablePage, int) {
    const u32 spareBytes = SpareBytes(mgr);
    const bool large = Large(mgr, layout);
    // A small page has one sector whether or not it is a table page.
    const u32 sectors = !large ? 1 : tablePage ? TableSectors(layout) : kLargeSectors;
    for (u32 s = 0; s < sectors; ++s) {
        const u32 c = kChunk * s;
        const u8* sector = pageData + kSector * s;
        // Sector 1 has its chunk at 16 and its two codes at 24 and 27, so the chunk must reach
        // byte 29 for them to be written.
        if (c + 14 <= spareBytes) {
            make_ecc_256_ECC2(spare + c + 8, sector);
            make_ecc_256_ECC2(spare + c + 11, sector + kSector / 2);
        }
        // Over the chunk's first eight bytes as they stand now.
        if (tablePage && c + 16 <= spareBytes)
            make_ecc_8_ECC2(spare + c + 14, spare + c);
    }
}

// Storing in one byte order and loading in the other gives the same result on any host: 0x1234
// becomes 0x3412.
u16 SwapEndian(u16 v) {
    u8 b[2];
    StoreLE16(b, v);
    return LoadBE16(b);
}

u32 SwapEndian(u32 v) {
    u8 b[4];
    StoreLE32(b, v);
    return LoadBE32(b);
}
