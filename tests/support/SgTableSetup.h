// The setups of the SG controller-table schemes (227, 244, 272, 303) in their tests: the
// skip fixtures' device and image, the partitions as "QMP Partition N" host parameters.
#pragma once

#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"

#include <array>
#include <string>
#include <vector>

namespace sgtest {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kSg = 227, kSgMpf = 244, kSgV2 = 272, kSgV2Two = 303;

// Partitions in index order ({Start, End, Length}), the rest unused; every Attribute given.
inline void QmpTable(const std::vector<std::array<u32, 3>>& parts, SchemeSetup& s) {
    for (u32 p = 0; p < 16; ++p) {
        const std::string base = "QMP Partition " + std::to_string(p + 1) + " ";
        const bool used = p < parts.size();
        s.values[base + "Start"] = used ? parts[p][0] : 0xFFFFFFFF;
        s.values[base + "End"] = used ? parts[p][1] : 0xFFFFFFFF;
        s.values[base + "Length"] = used ? parts[p][2] : 0;
        s.values[base + "Attribute"] = p;
    }
}

inline SchemeSetup SgSetup(u32 id, SchemeGeometry g, u32 imageBlocks) {
    SchemeSetup s = skiptest::MakeSetup(id, g, imageBlocks);
    if (id == kSg || id == kSgMpf)
        s.values["Hardware ECC"] = 0;
    return s;
}

// 272 and 303: two partitions over the device, blocks of four pages.
inline SchemeSetup V2Setup(u32 id, u32 blocks) {
    SchemeSetup s = SgSetup(id, skiptest::Geometry(blocks, 4, 8), blocks);
    QmpTable({{0, blocks / 2 - 1, blocks / 2 - 10}, {blocks / 2, blocks - 1, blocks / 2 - 10}}, s);
    return s;
}

} // namespace sgtest
