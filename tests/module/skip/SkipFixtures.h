// The skip schemes' harness fixtures: devices of any size with few pages (the placement
// rules need whole devices, the pages do not), a scheme set up over a pattern image.
#pragma once

#include "support/SchemeHarness.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace skiptest {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline SchemeGeometry Geometry(u32 blocks, u32 pages = 1, u32 maxBad = 40, u32 spareWords = 128,
                               u8 width = 8) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = pages;
    g.maxBad = maxBad;
    g.spareWords = spareWords;
    g.widthBits = width;
    if (width == 16)
        g.mainWords = 1024;
    return g;
}

inline SchemeSetup MakeSetup(u32 id, SchemeGeometry g, u32 imageBlocks,
                             std::map<std::string, u32> values = {}) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, imageBlocks);
    s.values = std::move(values);
    return s;
}

// first, first + 1, .., first + count - 1
inline std::vector<u32> Range(u32 first, u32 count) {
    std::vector<u32> v(count);
    for (u32 k = 0; k < count; ++k)
        v[k] = first + k;
    return v;
}

// ---- SNS (269): page ranges given in bytes of main data ----

constexpr u32 kSns = 269;
constexpr u32 kS = 2048, kB = 2048 * 8; // a page, a block of SnsGeometry

inline SchemeGeometry SnsGeometry(u32 blocks = 16) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 8;
    g.maxBad = 4;
    return g;
}

// Partition 1 as given, partitions 2-8 off.
inline SchemeSetup SnsSetup(u32 start, u32 size, SchemeGeometry g = SnsGeometry(), u32 imageBlocks = 6) {
    SchemeSetup s;
    s.uniqueId = kSns;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, imageBlocks);
    for (int n = 1; n <= 8; ++n) {
        s.values["SNS Partition " + std::to_string(n) + " Start"] = n == 1 ? start : 0xFFFFFFFFu;
        s.values["SNS Partition " + std::to_string(n) + " Size"] = n == 1 ? size : 0;
    }
    return s;
}

inline void SetImagePage(SchemeSetup& s, u32 blk, u32 page, u8 value) {
    const u32 bytes = s.geometry.PageBytes();
    const auto at = s.image.begin() + std::ptrdiff_t((u64(blk) * s.geometry.pagesPerBlock + page) * bytes);
    std::fill(at, at + bytes, value);
}

// A one-page partition at (3,5), which covers pages 5 and 6 (the end page counts): page 5
// all zeros (coded), page 6 blank (left as it is).
inline SchemeSetup SnsRangeSetup() {
    SchemeSetup s = SnsSetup(3 * kB + 5 * kS, kS);
    SetImagePage(s, 3, 5, 0x00);
    SetImagePage(s, 3, 6, 0xFF);
    return s;
}

// ---- Pages left out when the image holds them all 0xFF (139) ----

// Two image blocks of eight pages: (0,3) and (1,1) all 0xFF (main and spare), (0,5) erased
// but for a spare byte, (0,6) but for a byte in the second half of the page's bytes.
inline SchemeSetup BlankPagesSetup(u32 id, const SchemeGeometry& g) {
    SchemeSetup s = MakeSetup(id, g, 2);
    const u32 pb = g.PageBytes();
    auto page = [&](u32 blk, u32 p) {
        return s.image.begin() + std::ptrdiff_t((blk * g.pagesPerBlock + p) * pb);
    };
    std::fill_n(page(0, 3), pb, 0xFF);
    std::fill_n(page(1, 1), pb, 0xFF);
    std::fill_n(page(0, 5), pb, 0xFF);
    page(0, 5)[g.MainBytes() + 10] = 0x00;
    std::fill_n(page(0, 6), pb, 0xFF);
    page(0, 6)[pb / 2 + 40] = 0x12;
    return s;
}

} // namespace skiptest
