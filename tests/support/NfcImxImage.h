// The setups of the i.MX NFC main-area table schemes in their tests: the partitions as host
// parameters on a small device; for 173 an image over the whole device whose last block's
// page 0 is the table template ("Bbt0" 01 FF).
#pragma once

#include "module/partition/PartitionFixtures.h"
#include "support/SchemeHarness.h"

#include <cstring>
#include <vector>

namespace nfcimx {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kImx = 173, kImx27 = 270;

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

} // namespace nfcimx
