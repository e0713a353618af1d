// The FlashFX 3.3 bad-block map as the target's driver reads it, written here from its
// definition for the tests: "dBBM5.00", the header fields little-endian, a CRC-32 (the
// reflected IEEE register, bit by bit) over the data with its own field zero, one entry a
// reserve block from the top down; on a 16-bit bus every byte pair exchanged after the
// CRC. A header page is the image's page with its main area the map's slice.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace ffx33ref {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kHeader = 0x10000000;

inline std::uint32_t Crc32(const Bytes& data) {
    std::uint32_t r = 0xFFFFFFFF;
    for (std::uint8_t b : data)
        for (int k = 0; k < 8; ++k)
            r = ((r ^ (b >> k)) & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    return ~r;
}

inline void Le(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

struct Map {
    std::uint32_t blocks = 2048;
    std::uint32_t reserve = 48; // R; Q = R + 2 entries
    std::uint32_t serial = 0;
    std::uint32_t pages = 64;
    std::uint8_t pageShift = 11;
    std::uint32_t next = 2047;                      // offset 36
    std::map<std::uint32_t, std::uint32_t> entries; // entry e (1 = the top block) -> value

    std::uint32_t Entries() const { return reserve + 2; }
    std::uint32_t Bytes() const { return 48 + 4 * Entries(); }
};

inline Bytes Data(const Map& m, bool wide = false) {
    Bytes b(m.Bytes(), 0xFF);
    const char sig[] = "dBBM5.00";
    for (int k = 0; k < 8; ++k)
        b[std::size_t(k)] = std::uint8_t(sig[k]);
    Le(b, 8, m.serial, 4);
    Le(b, 12, 12, 4);
    Le(b, 16, m.pages, 2);
    b[18] = m.pageShift;
    b[19] = 0;
    Le(b, 20, m.Entries(), 2);
    Le(b, 22, 0, 2);
    Le(b, 24, m.blocks - m.Entries(), 4);
    Le(b, 28, m.Entries(), 4);
    Le(b, 32, 1, 4);
    Le(b, 36, m.next, 3);
    b[39] = 0;
    Le(b, 40, 0, 4);
    Le(b, 44, 0, 4);
    for (const auto& [e, v] : m.entries)
        Le(b, 48 + 4 * (e - 1), v, 4);
    Le(b, 44, Crc32(b), 4);
    if (wide)
        for (std::size_t k = 0; k + 1 < b.size(); k += 2)
            std::swap(b[k], b[k + 1]);
    return b;
}

// Header page p: `image` (main then spare bytes) with main bytes p * main .. of the data.
inline Bytes HeaderPage(const Bytes& data, Bytes image, std::uint32_t main, std::uint32_t p) {
    for (std::uint32_t k = 0; k < main; ++k) {
        const std::size_t at = std::size_t(p) * main + k;
        image[k] = at < data.size() ? data[at] : 0xFF;
    }
    return image;
}

} // namespace ffx33ref
