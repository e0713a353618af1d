// The partition schemes' harness fixtures: a small device, partition tables as host
// parameters, and the selections, placements and descriptors read back in a form a case
// can compare.
#pragma once

#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace parttest {

using bbtest::SchemeGeometry;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;

constexpr u32 kUnused = 0xFFFFFFFF;
constexpr u32 kQmp21 = 115;    // numbers its partitions from 0 and needs its count
constexpr u32 kInfinion = 136; // reads "IMP Partition <n> ..."

struct Part {
    u32 start, end, length;
};

// Blocks of 4 pages of 2048 + 128 bytes: a page size the schemes accept, a device small
// enough that every block can be looked at.
inline SchemeGeometry Small(u32 blocks = 64, u32 maxBad = 8) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 4;
    g.maxBad = maxBad;
    return g;
}

inline std::string Name(u32 number, const char* field, const char* prefix = "QMP Partition") {
    char text[64];
    std::snprintf(text, sizeof text, "%s %u %s", prefix, unsigned(number), field);
    return text;
}

// The host parameters of a partition table: the parts given, the rest of the `count`
// partitions unused; numbered from 1 (sixteen-partition schemes) or from 0.
inline void SetParts(SchemeSetup& s, const std::vector<Part>& parts, u32 count = 16, u32 first = 1,
                     const char* prefix = "QMP Partition") {
    for (u32 p = 0; p < count; ++p) {
        const Part part = p < parts.size() ? parts[p] : Part{kUnused, kUnused, 0};
        s.values[Name(p + first, "Start", prefix)] = part.start;
        s.values[Name(p + first, "End", prefix)] = part.end;
        s.values[Name(p + first, "Length", prefix)] = part.length;
    }
}

inline SchemeSetup PartSetup(u32 id, const std::vector<Part>& parts, SchemeGeometry g = Small(),
                             u32 imageBlocks = 24) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, imageBlocks);
    if (id == kQmp21) {
        s.values["QMP Max Partitions"] = u32(std::max<std::size_t>(parts.size(), 1));
        s.values["QMP Data Offset"] = 0;
        SetParts(s, parts, u32(std::max<std::size_t>(parts.size(), 1)), 0);
    } else {
        SetParts(s, parts, 16, 1, id == kInfinion ? "IMP Partition" : "QMP Partition");
    }
    return s;
}

// The MLC variant (153) over one partition of blocks 0-9 (four of image): logical block 1's
// page 2 all 0xFF, main and spare (not programmed), page 3 erased but for its last spare
// byte (programmed).
constexpr u32 kQmpMlc = 153;
inline SchemeSetup ErasedPagesSetup() {
    const SchemeGeometry g = Small();
    SchemeSetup setup = PartSetup(kQmpMlc, {{0, 9, 4}}, g, 4);
    const u64 page2 = (1 * u64(g.pagesPerBlock) + 2) * g.PageBytes();
    const u64 page3 = page2 + g.PageBytes();
    std::fill_n(setup.image.begin() + std::ptrdiff_t(page2), 2 * g.PageBytes(), 0xFF);
    setup.image[std::size_t(page3 + g.PageBytes() - 1)] = 0x7F;
    return setup;
}

// The "Skip with Partition" tables, given in pages: "SMP Partition Number" and
// "SMP Partition <n> Start/End/Length" from 1.
struct Pages {
    u32 start, end, length;
};
constexpr u32 kSmpPages = 4; // pages per block of Small()

// Blocks as pages: Start at the block's first page, End at its last.
inline Pages Blocks(u32 start, u32 end, u32 length) {
    return {start * kSmpPages, end * kSmpPages + kSmpPages - 1, length * kSmpPages};
}

inline SchemeSetup SmpSetup(u32 id, const std::vector<Pages>& parts, u32 imageBlocks = 24,
                            SchemeGeometry g = Small()) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, imageBlocks);
    s.values["SMP Partition Number"] = u32(parts.size());
    for (u32 p = 0; p < parts.size(); ++p) {
        s.values[Name(p + 1, "Start", "SMP Partition")] = parts[p].start;
        s.values[Name(p + 1, "End", "SMP Partition")] = parts[p].end;
        s.values[Name(p + 1, "Length", "SMP Partition")] = parts[p].length;
    }
    return s;
}

using bbtest::Placement;
using bbtest::ProgrammedBlocks;
using bbtest::Ranges;

inline std::vector<u16> Codes(std::initializer_list<std::pair<u32, u16>> set, u32 end) {
    std::vector<u16> codes(end + 1, 0);
    for (const auto& [pos, code] : set)
        codes[pos] = code;
    codes[end] = 15;
    return codes;
}

// "Multi bad block scheme multi partition style" with its BCH-4 table (249): 64 blocks of 4
// pages, boot partition 0 in groups of 3 (1-6, 6 blocks of data), partition 1 skipping in
// 10-19 with 8 data blocks; the image covers the device, table blocks too.
constexpr u32 kMbbsBch4 = 249;

inline std::string MbbsName(u32 n, const char* field) {
    return "ALG_MBBS: Partition " + std::to_string(n) + " " + field;
}

inline SchemeSetup Bch4Setup(u32 detection = 2) {
    SchemeSetup s;
    s.uniqueId = kMbbsBch4;
    s.geometry = Small();
    s.image = bbtest::PatternImage(s.geometry, s.geometry.blocks);
    const u32 parts[2][3] = {{1, 6, 6}, {10, 8, 10}};
    for (u32 n = 0; n < 2; ++n) {
        s.values[MbbsName(n, "Start")] = parts[n][0];
        s.values[MbbsName(n, "Length")] = parts[n][1];
        s.values[MbbsName(n, "Size")] = parts[n][2];
    }
    if (detection)
        s.values["bad block detection"] = detection;
    return s;
}

} // namespace parttest
