// The images of the skips that put the image's last four blocks on each socket's four topmost
// good blocks and patch a header of block numbers there: the DPS header in page 0 of the last
// four programmed blocks (84) and the MX31 boot-table area in the fourth block from the top
// (134). Any device size: the header values near the top are given from the device's end, so
// the whole device gets the tests' numbers and a small one the same shapes.
#pragma once

#include "support/SchemeHarnessTypes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace topblock {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

constexpr u32 kDps = 84, kMx31 = 134;

inline u32 Le32(const std::vector<u8>& b, std::size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

inline void PutLe32(std::vector<u8>& b, std::size_t at, u32 v) {
    for (int k = 0; k < 4; ++k)
        b[at + std::size_t(k)] = u8(v >> (8 * k));
}

// ---- DPS ----

// Record j's first word in page 0.
inline std::size_t DpsRecord(u32 j) {
    return j <= 8 ? 104 + 48 * j : 120 + 48 * j;
}

struct DpsHeader {
    u32 field52;
    std::vector<u32> records; // 16
};

// The headers of the four top blocks on a device of n blocks (on the whole device: 1000,
// 2000, 2040, 2046, 2047): records stop ascending at record 3 (J 3) in the first and the
// last, run through record 14 (J 14) in the second; the third's block field is an unused
// all-ones word.
inline std::vector<DpsHeader> DpsHeaders(u32 n) {
    return {
        {30, {10, 20, 40, 5, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, n - 1}},
        {n / 2 - 24, {100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240, n - 2}},
        {0xFFFFFFFF, {7, 9, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 0xFFFFFFFF}},
        {n - 48, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, n - 8}},
    };
}
// How many leading records each header translates.
constexpr u32 kDpsTranslated[4] = {3, 14, 2, 3};

// The first of the four header blocks: the image fills the device, so the programmed
// blocks end where the reserve starts.
inline u32 DpsHeaderBlock(const SchemeGeometry& g) {
    return g.blocks - g.maxBad - 4;
}

// The whole device's image (every block) with the headers; page 0's spare bytes 0 and 53
// left erased (no mark in the image).
inline SchemeSetup DpsSetup(const SchemeGeometry& g) {
    SchemeSetup s;
    s.uniqueId = kDps;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, g.blocks);
    const std::vector<DpsHeader> headers = DpsHeaders(g.blocks);
    for (u32 k = 0; k < 4; ++k) {
        const auto at = s.image.begin() + std::ptrdiff_t((DpsHeaderBlock(g) + k) * g.BlockBytes());
        std::vector<u8> page(at, at + g.PageBytes());
        PutLe32(page, 52, headers[k].field52);
        PutLe32(page, 68, 0x5A5A5A5A);
        for (u32 j = 0; j < 16; ++j)
            PutLe32(page, DpsRecord(j), headers[k].records[j]);
        page[g.MainBytes()] = page[g.MainBytes() + 53] = 0xFF;
        std::copy(page.begin(), page.end(), at);
    }
    return s;
}

// ---- MX31 ----

inline u32 Mx31AreaBytes(const SchemeGeometry& g) {
    return 8 * g.PageBytes();
}

// Entry e: 48 bytes apart, 16 further on past the first 512 bytes.
inline std::size_t Mx31Entry(u32 e) {
    const std::size_t o = 96 + 48 * e;
    return o > 512 ? o + 16 : o;
}

struct BootEntry {
    u32 type, block;
};

// Entries naming bottom blocks, a top block, the reserve, an empty entry and a block beyond
// the device (on the whole device: 1999, 2003 below the reserve, 2004 its first block, 2044
// the area's, 2046, 2047 on top, 3000 beyond).
inline std::vector<BootEntry> Mx31BootEntries(const SchemeGeometry& g) {
    const u32 n = g.blocks, reserve = n - g.maxBad - 4;
    return {{1, 0},       {1, 5},       {2, 150},         {2, n - 2},       {3, n - 1}, {255, 300},
            {4, reserve}, {4, n + 952}, {5, reserve - 5}, {5, reserve - 1}, {6, 1},     {6, 2},
            {7, 3},       {7, 4},       {255, 9999},      {8, n - 4}};
}

// The whole device's image (every block, eight or more pages a block): the area in the
// fourth block from the top, its signature (one byte off without `signature`) and entries,
// no mark in its pages.
inline SchemeSetup Mx31Setup(const SchemeGeometry& g, bool signature = true) {
    SchemeSetup s;
    s.uniqueId = kMx31;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, g.blocks);
    const std::size_t area = std::size_t((g.blocks - 4) * g.BlockBytes());
    const u8 sig[] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, s.image.begin() + std::ptrdiff_t(area));
    if (!signature)
        s.image[area + 3] = 0x41;
    std::vector<u8> head(s.image.begin() + std::ptrdiff_t(area),
                         s.image.begin() + std::ptrdiff_t(area + 1200));
    const std::vector<BootEntry> entries = Mx31BootEntries(g);
    for (u32 e = 0; e < 16; ++e) {
        PutLe32(head, Mx31Entry(e) + 4, entries[e].type);
        PutLe32(head, Mx31Entry(e) + 8, entries[e].block);
    }
    std::copy(head.begin(), head.end(), s.image.begin() + std::ptrdiff_t(area));
    for (u32 p = 0; p < 8; ++p)
        s.image[area + p * g.PageBytes() + g.MainBytes()] = 0xFF;
    return s;
}

} // namespace topblock
