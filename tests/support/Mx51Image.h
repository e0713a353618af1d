// The image of the scheme "Skip_MX51" (177) in its tests: a device of 4096 + 224-byte pages,
// the control block (signature, the boot-block entries) in image block blocks - 4 and the
// BADT table page template in block 12.
#pragma once

#include "module/skip/SkipFixtures.h"

#include "ByteOrder.h"

#include <cstring>
#include <vector>

namespace mx51 {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;
using skiptest::Geometry;
using Bytes = std::vector<u8>;

inline constexpr u32 kMx51 = 177;
inline constexpr u32 kPage = 4320;

inline SchemeGeometry Mx51Geometry(u32 blocks = 64, u32 maxBad = 8) {
    SchemeGeometry g = Geometry(blocks, 4, maxBad, 224);
    g.mainWords = 4096;
    return g;
}

inline u32 Raw(u32 d) {
    return d < 512 ? d : d + 26;
}

// The control block in image block blocks - 4: signature, entries 0 and 1 in use (blocks
// 10 and the table block 12), entry 2 ending the list; the table page template in block 12.
inline void PutControlBlock(Bytes& image, const SchemeGeometry& g, u32 badtBlock = 12, bool badtSig = true) {
    const std::size_t at = std::size_t(g.blocks - 4) * g.BlockBytes();
    u8* c = image.data() + at;
    std::memset(c, 0x5A, 4 * kPage);
    for (u32 p = 0; p < 4; ++p)
        c[p * kPage + 4096] = 0xFF; // no bad-block mark
    StoreLE32(c, 0x400DB1B1);
    for (u32 j = 0; j < 16; ++j) {
        StoreLE32(c + Raw(96 + 48 * j + 4), j < 2 ? 1 : 255);
        StoreLE32(c + Raw(96 + 48 * j + 8), j == 0 ? 10 : j == 1 ? badtBlock : 0);
    }
    u8* t = image.data() + std::size_t(badtBlock) * g.BlockBytes();
    if (badtSig)
        std::memcpy(t, "BADT", 4);
}

inline SchemeSetup Mx51Setup(SchemeGeometry g = Mx51Geometry()) {
    SchemeSetup s = skiptest::MakeSetup(kMx51, g, g.blocks);
    PutControlBlock(s.image, g);
    return s;
}

} // namespace mx51
