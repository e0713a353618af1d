// The modem header-copy pages as the tests expect them: the header checksum from its
// definition and the spare codes laid fragment after fragment over a page in natural byte
// order (the codes themselves are checked against references of their own).
#pragma once

#include "ByteOrder.h"
#include "badblock/codes/BootTableCodes.h"

#include <cstdint>
#include <vector>

namespace icera {

using Bytes = std::vector<std::uint8_t>;

// d1 * 65536 + d0 * 256 + d2 per group of four, OR-folded to 16 bits, complemented.
inline u32 Checksum(const u8* d, u32 len) {
    u32 sum = 0;
    for (u32 i = 0; i + 4 <= len; i += 4)
        sum += (u32(d[i + 1]) << 16) + (u32(d[i]) << 8) + d[i + 2];
    while (sum >> 16)
        sum = (sum & 0xFFFF) | (sum >> 16);
    return ~sum;
}

inline void AddCodes(Bytes& p, u32 mainBytes, bool bch4) {
    const u32 n = u32(p.size()) / 528;
    for (u32 j = 0; j < n; ++j) {
        u8* at = p.data() + mainBytes + 16 * j + 8;
        if (bch4) {
            CalculateParity(p.data() + 528 * j, j + 1 < n ? 528 : 520, at);
            at[7] = 0;
        } else {
            at[0] = at[1] = 0;
            StoreLE16(at, mphalnand_ECCCalculate(p.data() + 528 * j));
        }
    }
}

// The header record over the image's page 0 of header block h (x8 device).
inline Bytes Header(Bytes page, u32 h, u32 devBlocks, const u32 (&boot)[4], bool bch4, u32 lastBoot,
                    u32 mainBytes) {
    StoreLE32(page.data() + 16, devBlocks);
    page[20] = u8(h);
    page[21] = page[22] = page[23] = 0;
    for (u32 c = 0; c < 4; ++c)
        StoreLE32(page.data() + 24 + 4 * c, boot[c]);
    if (bch4)
        StoreLE32(page.data() + 56, lastBoot);
    StoreLE32(page.data(), Checksum(page.data() + 4, 56));
    AddCodes(page, mainBytes, bch4);
    return page;
}

// The bitmap page: one bit a bad block in the main area, the spare erased, then the codes.
inline Bytes Bitmap(u32 mainBytes, u32 pageBytes, const std::vector<u32>& bad, bool bch4) {
    Bytes p(pageBytes, 0);
    for (u32 i = mainBytes; i < pageBytes; ++i)
        p[i] = 0xFF;
    for (u32 b : bad)
        p[b / 8] = u8(p[b / 8] | (1u << (b % 8)));
    AddCodes(p, mainBytes, bch4);
    return p;
}

} // namespace icera
