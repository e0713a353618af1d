// The skip schemes' harness fixtures: devices of any size with few pages (the placement
// rules need whole devices, the pages do not), a scheme set up over a pattern image.
#pragma once

#include "support/SchemeHarness.h"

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

} // namespace skiptest
