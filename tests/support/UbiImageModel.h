// The tests' own model of the UBI partition images: the header block a test writes (count,
// 15-entry table, UBI flags) and the erase-counter page each of the four schemes should
// hand out for a partition, built from the image the way the target's UBI layer reads it.
#pragma once

#include "Types.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "support/SchemeHarnessTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ubitest {

constexpr u32 kUbifs = 282, kH4xx = 260, kHumax = 250, kIp8855e = 253;

struct Entry {
    u32 lStart, lSize, pStart, pSize;
    u8 flag; // 1: a UBI partition
};

// The page geometry the model needs.
struct PageShape {
    u32 mainBytes = 2048, spareBytes = 128, wordBytes = 1, pagesPerBlock = 64;
    u32 PageBytes() const { return mainBytes + spareBytes; }
};

inline void PutLE32(u8* p, u32 v) {
    for (int k = 0; k < 4; ++k)
        p[k] = u8(v >> (8 * k));
}

// The header fields into the image's first page: `count` at 4, the entries' words at 0x200
// (on a 16-bit bus as the header stores them there: bytes b0 b1 b2 b3 of a word mean
// b2 b3 b0 b1 most significant first), the flags at 0x2F0.
inline void PutHeader(std::vector<u8>& image, const std::vector<Entry>& entries, u32 count,
                      bool x16 = false) {
    PutLE32(image.data() + 4, count);
    std::fill_n(image.begin() + 0x200, 240 + 15, u8(0));
    for (std::size_t p = 0; p < entries.size(); ++p) {
        const Entry& e = entries[p];
        const u32 words[4] = {e.lStart, e.lSize, e.pStart, e.pSize};
        for (int w = 0; w < 4; ++w) {
            u8* at = image.data() + 0x200 + 16 * p + 4 * w;
            const u32 v = words[w];
            if (x16) {
                at[0] = u8(v >> 8), at[1] = u8(v), at[2] = u8(v >> 24), at[3] = u8(v >> 16);
            } else {
                PutLE32(at, v);
            }
        }
        image[0x2F0 + p] = e.flag;
    }
}

// The natural EC header: "UBI#", version 1, erase counter 0, VID header at 2048, data at
// 4096, the sequence number, the header CRC big-endian at 60.
inline std::vector<u8> NaturalHeader(const u8 seq[4]) {
    std::vector<u8> h(64, 0x00);
    const u8 head[24] = {0x55, 0x42, 0x49, 0x23, 1, 0, 0,    0, 0, 0, 0,    0,
                         0,    0,    0,    0,    0, 0, 0x08, 0, 0, 0, 0x10, 0};
    std::copy(head, head + 24, h.begin());
    std::copy(seq, seq + 4, h.begin() + 24);
    const u32 crc = UbiHdrCrc(h.data(), 60);
    for (int k = 0; k < 4; ++k)
        h[60 + k] = u8(crc >> (24 - 8 * k));
    return h;
}

inline void ExchangePairs(std::vector<u8>& page) {
    for (std::size_t k = 0; k + 1 < page.size(); k += 2)
        std::swap(page[k], page[k + 1]);
}

// The EC page scheme `id` gives partition p of `entries` (P bytes, main then spare).
inline std::vector<u8> EcPage(u32 id, const PageShape& g, const std::vector<u8>& image,
                              const std::vector<Entry>& entries, u32 p) {
    const u32 P = g.PageBytes();
    if (id == kUbifs || id == kH4xx) {
        const std::size_t at = std::size_t(id == kUbifs ? P : 2112) * (p + 1);
        return std::vector<u8>(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + P));
    }
    u8 seq[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (entries[p].lSize) {
        const std::size_t at = std::size_t(entries[p].lStart + 1) * g.pagesPerBlock * P + 24;
        std::copy_n(image.begin() + std::ptrdiff_t(at), 4, seq);
    }
    std::vector<u8> page(P, 0xFF);
    if (id == kHumax) {
        const u8 natural[4] = {seq[3], seq[2], seq[1], seq[0]};
        std::vector<u8> h = NaturalHeader(natural);
        for (std::size_t k = 0; k < 64; k += 4)
            std::reverse(h.begin() + std::ptrdiff_t(k), h.begin() + std::ptrdiff_t(k + 4));
        std::copy(h.begin(), h.end(), page.begin());
        for (u32 s = 0; 512 * (s + 1) <= g.mainBytes; ++s) {
            u8 msg[521];
            std::copy_n(page.begin() + 512 * s, 512, msg);
            std::copy_n(page.begin() + g.mainBytes + 16 * s, 9, msg + 512);
            nand_calculate_ecc_BRCM(msg, page.data() + g.mainBytes + 16 * s + 9);
        }
    } else {
        const std::vector<u8> h = NaturalHeader(seq);
        std::copy(h.begin(), h.end(), page.begin());
        for (u32 s = 0; 512 * (s + 1) <= g.mainBytes && 12 + 13 * (s + 1) <= g.spareBytes; ++s)
            Bch8SectorParity(page.data() + 512 * s, page.data() + g.mainBytes + 12 + 13 * s);
    }
    if (g.wordBytes == 2)
        ExchangePairs(page);
    return page;
}

// Scheme 253's boot page of one socket: the record with the two start pages, BCH-8 at
// spare 12 onward.
inline std::vector<u8> BootPage(const PageShape& g, u32 startPage1, u32 startPage2) {
    std::vector<u8> page(g.PageBytes(), 0xFF);
    const u8 head[24] = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E, 0x0F, 0x0E, 0x00, 0x00,
                         0x33, 0x00, 0x00, 0x00, 0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
    std::copy(head, head + 24, page.begin());
    PutLE32(page.data() + 24, startPage1);
    PutLE32(page.data() + 28, startPage2);
    PutLE32(page.data() + 48, 0x400);
    for (u32 s = 0; 512 * (s + 1) <= g.mainBytes && 12 + 13 * (s + 1) <= g.spareBytes; ++s)
        Bch8SectorParity(page.data() + 512 * s, page.data() + g.mainBytes + 12 + 13 * s);
    return page;
}

// The tests' device: 64 blocks (or `blocks`) of two pages, this device's page size.
inline bbtest::SchemeGeometry SmallDevice(u32 blocks = 64) {
    bbtest::SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 2;
    return g;
}

// Its 16-bit twin: 1024 + 64 words a page.
inline bbtest::SchemeGeometry SmallDeviceX16() {
    bbtest::SchemeGeometry g = SmallDevice();
    g.widthBits = 16;
    g.spareWords = 64;
    return g;
}

// The pattern image of `blocks` blocks with the header in block 0, erased from block
// `blankFrom` on.
inline bbtest::SchemeSetup UbiSetup(u32 id, const bbtest::SchemeGeometry& g,
                                    const std::vector<Entry>& entries, u32 blocks, u32 blankFrom,
                                    u32 count = 0) {
    bbtest::SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, blocks);
    std::fill(s.image.begin() + std::ptrdiff_t(u64(blankFrom) * g.BlockBytes()), s.image.end(), u8(0xFF));
    PutHeader(s.image, entries, count ? count : u32(entries.size()), g.widthBits == 16);
    return s;
}

// A plain partition of two data blocks in 0-3 and a UBI partition of three in 4-11, on an
// 11-block image whose blank blocks start at 6 (the 16-bit bus case's table).
inline const std::vector<Entry>& TwoPartitions() {
    static const std::vector<Entry> table = {{0, 2, 0, 4, 0}, {2, 3, 4, 8, 1}};
    return table;
}

} // namespace ubitest
