// The whole-image job the program roads share: a 12-block image whose every page
// differs (spare byte 0 left erased, so no page carries a bad-block mark), four sockets
// with different factory bad blocks, and the digest of what each socket holds after
// "Skip Bad Blocks" programmed it. Every road must leave the same bytes, so the
// digests are one set of literals for all of them and for both builds.
#pragma once

#include "Types.h"
#include "sim/NandDevice.h"

#include <cstddef>
#include <vector>

namespace roadimage {

constexpr u32 kPages = 64;
constexpr u32 kMainBytes = 2048;
constexpr u32 kPageBytes = 2176;
constexpr u32 kBlockBytes = kPages * kPageBytes;
constexpr u32 kImageBlocks = 12;

inline std::vector<u8> MakeImage(u32 blocks) {
    std::vector<u8> image(std::size_t(blocks) * kBlockBytes);
    for (std::size_t off = 0; off < image.size(); ++off) {
        const u32 page = u32(off / kPageBytes);
        const u32 col = u32(off % kPageBytes);
        image[off] = col == kMainBytes ? 0xFF : u8((page * 131u + col * 7u + (col >> 8)) ^ 0x5A);
    }
    return image;
}

// FNV-1a (64 bits) over every row a device holds: the row number big-endian, then
// its main and spare bytes.
inline u64 Digest(const sim::NandDevice& d) {
    u64 h = 0xcbf29ce484222325ull;
    auto mix = [&](u8 b) { h = (h ^ b) * 0x100000001b3ull; };
    for (u32 row : d.RowsHeld()) {
        for (int k = 3; k >= 0; --k)
            mix(u8(row >> (8 * k)));
        for (u8 b : d.ReadPageBytes(row / kPages, row % kPages))
            mix(b);
    }
    return h;
}

// The job's factory bad blocks per socket index, and the digests after it.
inline const std::vector<std::vector<u32>> kBadBlocks = {{2, 7}, {4}, {}, {1, 9, 10, 11}};
constexpr u64 kDigests[4] = {0x673D5EA9F4A4DEF5ull, 0xE98F5007BF128F92ull, 0xF1E4C391B869F225ull,
                             0xA01E7E8534A7CF05ull};

} // namespace roadimage
