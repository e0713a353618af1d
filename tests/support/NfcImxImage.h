// The setups of the NFC main-area table schemes in their tests: the partitions as host
// parameters on a small device; for 173 an image over the whole device whose last block's
// page 0 is the table template ("Bbt0" 01 FF); the MPF table schemes (234, 220, 252) with
// "BBT Enabled"; 184's two-page blocks.
#pragma once

#include "module/partition/PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include <cstring>
#include <vector>

namespace nfcimx {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kImx = 173, kImx27 = 270, kMecc = 234, kImx35 = 220, kImx25 = 252, kUboot = 184;

inline SchemeGeometry Small(u32 blocks = 64) {
    return parttest::Small(blocks, 16);
}

// The partitions given, the rest unused.
inline SchemeSetup NfcSetup(u32 id, const std::vector<parttest::Part>& parts, SchemeGeometry g = Small(),
                            u32 imageBlocks = 0) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    parttest::SetParts(s, parts);
    s.image = bbtest::PatternImage(g, imageBlocks ? imageBlocks : (id == kImx ? g.blocks : 24));
    if (id == kImx) {
        const u64 at = u64(g.blocks - 1) * g.BlockBytes();
        if (at + 6 <= s.image.size())
            std::memcpy(s.image.data() + at, "Bbt0\x01\xFF", 6);
    }
    return s;
}

// 234, 220, 252: the image over the whole device.
inline SchemeSetup MpfSetup(u32 id, const std::vector<parttest::Part>& parts, u32 bbtEnabled = 0,
                            SchemeGeometry g = Small()) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    parttest::SetParts(s, parts);
    s.values["BBT Enabled"] = bbtEnabled;
    s.image = bbtest::PatternImage(g, g.blocks);
    return s;
}

// 184: 64 blocks of two pages.
inline SchemeGeometry UbootGeometry(u32 blocks = 64) {
    SchemeGeometry g;
    g.blocks = blocks;
    g.pagesPerBlock = 2;
    g.maxBad = 8;
    return g;
}

inline SchemeSetup UbootSetup(const std::vector<parttest::Part>& parts,
                              const SchemeGeometry& g = UbootGeometry()) {
    SchemeSetup s;
    s.uniqueId = kUboot;
    s.geometry = g;
    parttest::SetParts(s, parts);
    s.image = bbtest::PatternImage(g, g.blocks);
    return s;
}

// 184's page check case: with detection on, the image leaves byte 2048 of every block's
// page 0 erased, or the check at power-down would call the programmed blocks bad.
inline SchemeSetup UbootPageCheckSetup() {
    SchemeSetup s = UbootSetup({{0, 9, 6}, {10, 29, 8}});
    s.values["bad block detection"] = 1;
    for (u32 b = 0; b < s.geometry.blocks; ++b)
        s.image[b * s.geometry.BlockBytes() + 2048] = 0xFF;
    return s;
}

} // namespace nfcimx
