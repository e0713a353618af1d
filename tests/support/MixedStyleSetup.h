// The setups of "Mixed style Multiple Partition" (156) in its tests: partitions as its
// "QMP Partition N" host parameters on a device of four-page blocks.
#pragma once

#include "support/SchemeHarness.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mixedtest {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kMixed = 156;
inline constexpr u32 kNone = 0xFFFFFFFF;

struct Part {
    u32 start, end, length, attribute; // attribute kNone: absent
};

inline SchemeGeometry Geometry(u32 blocks = 128) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 4;
    g.maxBad = 16;
    return g;
}

inline std::string Name(u32 number, const char* field) {
    char text[64];
    std::snprintf(text, sizeof text, "QMP Partition %u %s", unsigned(number), field);
    return text;
}

inline SchemeSetup MixedSetup(const std::vector<Part>& parts, u32 imageBlocks, u32 blocks = 128) {
    SchemeSetup s;
    s.uniqueId = kMixed;
    s.geometry = Geometry(blocks);
    s.image = bbtest::PatternImage(s.geometry, imageBlocks);
    for (u32 p = 0; p < parts.size(); ++p) {
        s.values[Name(p + 1, "Start")] = parts[p].start;
        s.values[Name(p + 1, "End")] = parts[p].end;
        s.values[Name(p + 1, "Length")] = parts[p].length;
        if (parts[p].attribute != kNone)
            s.values[Name(p + 1, "Attribute")] = parts[p].attribute;
    }
    return s;
}

// The read-back case: a skipping data partition and a downward table partition whose
// data blocks' page 0 carry each socket's table.
inline SchemeSetup TableReadBackSetup() {
    return MixedSetup({{20, 29, 8, 0xFFFF0001}, {4, 9, 4, 0xFFFF0002}}, 30);
}

} // namespace mixedtest
