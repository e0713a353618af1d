// The setup of the "Lexmark RBA style" (222) tests: the geometries it takes (2048 + 64 on
// 64-page blocks, 512 + 16 on 32-page blocks), the block-0 table page and where its entries
// start, and a 16-block pattern image whose entry bytes are erased, as the scheme's images
// keep them.
#pragma once

#include "support/SchemeHarness.h"

#include <algorithm>
#include <vector>

namespace lexmark {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kScheme = 222;

inline SchemeGeometry Large() {
    SchemeGeometry g;
    g.pagesPerBlock = 64;
    return g;
}

inline SchemeGeometry Small() {
    SchemeGeometry g;
    g.mainWords = 512;
    g.spareWords = 16;
    g.pagesPerBlock = 32;
    return g;
}

inline u32 TablePage(const SchemeGeometry& g) {
    return g.MainBytes() == 512 ? 30 : 63;
}
inline u32 EntryAt(const SchemeGeometry& g) {
    return g.MainBytes() == 512 ? 0 : 1024;
}

inline std::vector<u8> Image(const SchemeGeometry& g) {
    std::vector<u8> image = bbtest::PatternImage(g, 16);
    const u64 at = u64(TablePage(g)) * g.PageBytes() + EntryAt(g);
    std::fill_n(image.begin() + std::ptrdiff_t(at), 256, u8(0xFF));
    return image;
}

inline SchemeSetup LexSetup(const SchemeGeometry& g = Large(), u32 reserve = 3, u32 detection = 2) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    s.values = {{"Lex: Manufactory ID", 1},
                {"Lex: Device ID", 0xDA},
                {"Lex: Number of Reserved blocks", reserve},
                {"bad block detection", detection}};
    s.image = Image(g);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

} // namespace lexmark
