// The setup of the "BBM ZIMG" (75) tests: 64 blocks of 64 pages (a block head fills a
// block), three partitions as host parameters, the head version and size, a pattern image.
#pragma once

#include "module/partition/PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include <vector>

namespace zimg {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kZimg = 75;
inline const std::vector<parttest::Part> kParts = {{0, 7, 4}, {8, 23, 8}, {24, 39, 8}};

inline SchemeGeometry Geometry(u32 blocks = 64, u32 spareWords = 128) {
    SchemeGeometry g = parttest::Small(blocks, 8);
    g.pagesPerBlock = 64;
    g.spareWords = spareWords;
    return g;
}

inline SchemeSetup ZimgSetup(const std::vector<parttest::Part>& parts = kParts, SchemeGeometry g = Geometry(),
                             u32 imageBlocks = 40) {
    SchemeSetup s;
    s.uniqueId = kZimg;
    s.geometry = g;
    parttest::SetParts(s, parts);
    s.values["ZIMG: SwVersion"] = 0x01020304;
    s.values["ZIMG: TotalBlocks"] = 5;
    s.image = bbtest::PatternImage(g, imageBlocks);
    return s;
}

} // namespace zimg
