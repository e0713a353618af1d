// The FlashFX Pro 3.0 map page as the target's driver reads it, written here from its
// definition for the tests: the signature, the header fields (three with an odd-parity
// bit) little-endian, one 32-bit entry a block from the top of the device down, erased
// spare bytes; on a 16-bit bus every byte pair of the main area exchanged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ffxref {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFree = 0xFFFFFFFF, kBad = 0x7FFFFFFE, kMap = 0x7FFFFFFF;

// value with bit `bit` set exactly when the other bits hold an even number of ones.
inline std::uint32_t OddParity(std::uint32_t value, int bit) {
    const std::uint32_t rest = value & ~(1u << bit);
    int ones = 0;
    for (int k = 0; k < 32; ++k)
        ones += (rest >> k) & 1;
    return ones % 2 == 0 ? rest | (1u << bit) : rest;
}

struct MapPage {
    std::uint32_t area;                             // offsets 8 and 16, before parity
    std::uint16_t block;                            // offsets 12 and 20
    std::uint16_t reserve;                          // offsets 26 and 28
    std::map<std::uint32_t, std::uint32_t> entries; // entry index -> value; the rest free
};

inline void Le(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// Copy `copy` of the map page: main bytes `main`, spare bytes `spare`.
inline Bytes Page(const MapPage& m, std::uint32_t main, std::uint32_t spare, int copy, bool wide = false) {
    Bytes b(main + spare, 0xFF);
    const std::uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    for (int k = 0; k < 8; ++k)
        b[std::size_t(k)] = sig[k];
    const std::uint32_t area = OddParity(m.area, 31);
    const std::uint32_t block = OddParity(m.block, 15), reserve = OddParity(m.reserve, 15);
    Le(b, 8, area, 4);
    Le(b, 12, block, 2);
    Le(b, 14, copy ? 0xFFFF : 0, 2);
    Le(b, 16, area, 4);
    Le(b, 20, block, 2);
    Le(b, 22, main <= 512 ? 512 : 2048, 2);
    Le(b, 26, reserve, 2);
    Le(b, 28, reserve, 2);
    const std::uint32_t entries = (main - 32) / 4;
    for (std::uint32_t k = 0; k < entries; ++k) {
        const auto it = m.entries.find(k);
        Le(b, 32 + 4 * k, it == m.entries.end() ? kFree : it->second, 4);
    }
    if (wide)
        for (std::size_t k = 0; k + 1 < main; k += 2)
            std::swap(b[k], b[k + 1]);
    return b;
}

// The 3.0 header of a D-block device with a 2048-byte main area and 128 KiB blocks.
inline MapPage Ffx30(std::uint32_t d, std::uint32_t reserve, std::uint16_t block = 17) {
    return MapPage{d - reserve, block, std::uint16_t(reserve), {}};
}

// Scheme 279's host parameters: three v2.1 partitions, the FlashFX volume from 1800 (the last
// partition's Start), a header of one block.
inline std::map<std::string, std::uint32_t> QmpThreeParts() {
    return {{"QMP Max Partitions", 3},     {"QMP Data Offset", 139264},    {"QMP Partition 0 Start", 1700},
            {"QMP Partition 0 End", 1749}, {"QMP Partition 0 Length", 20}, {"QMP Partition 1 Start", 1750},
            {"QMP Partition 1 End", 1799}, {"QMP Partition 1 Length", 30}, {"QMP Partition 2 Start", 1800},
            {"QMP Partition 2 End", 2047}, {"QMP Partition 2 Length", 100}};
}

} // namespace ffxref
