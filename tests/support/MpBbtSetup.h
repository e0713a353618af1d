// The setup of the "MP BBT with 12BitECC" (302) tests: layout L (partition 2 the boot and
// table blocks 0-2, 3 the skip area 3-39 with 30 image blocks, 4 the replacement area
// 40-79) as host parameters, on 2048 + 128 x8 with the two pages the scheme looks at.
#pragma once

#include "support/SchemeHarness.h"

#include <map>
#include <string>
#include <vector>

namespace mpbbt {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kScheme = 302;
inline constexpr u32 kUnmapped = 0xFFFFFFFF;

struct Part {
    u32 start, end, length;
};
using Layout = std::map<u32, Part>; // by partition number
inline const Layout kLayoutL = {{2, {0, 3, 3}}, {3, {3, 40, 30}}, {4, {40, 80, 40}}};

inline SchemeGeometry Geometry(u32 blocks = 2048) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 2; // the scheme looks at pages 0 and 1 only
    return g;
}

// A pattern image whose byte 512 is never 0x00, so the power-down check finds no new marks.
inline std::vector<u8> Image(const SchemeGeometry& g, u32 blocks) {
    std::vector<u8> image = bbtest::PatternImage(g, blocks);
    for (size_t at = 512; at < image.size(); at += g.PageBytes())
        image[at] = 0x5A;
    return image;
}

inline SchemeSetup MpSetup(const Layout& layout = kLayoutL, u32 count = 5, SchemeGeometry g = Geometry(),
                           u32 imageBlocks = 80) {
    SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    s.values = {{"bad block detection", 2}, {"MP BBT Totoal Partition:", count}};
    for (u32 n = 2; n + 1 <= count; ++n) {
        const auto it = layout.find(n);
        const Part p = it != layout.end() ? it->second : Part{kUnmapped, kUnmapped, kUnmapped};
        const std::string base = "MP BBT Partition " + std::to_string(n) + " ";
        s.values[base + "Attribute"] = 0;
        s.values[base + "Start"] = p.start;
        s.values[base + "End"] = p.end;
        s.values[base + "Length"] = p.length;
    }
    s.image = Image(g, imageBlocks);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

} // namespace mpbbt
