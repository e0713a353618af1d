// References for the check codes of the skips that write a page of their own, written
// from the codes' definitions (not from the module's library), shared by the bench and
// the job tests.
#pragma once

#include <cstdint>
#include <vector>

namespace bbtest {

// The table page's CRC: the MSB-first table of 0x04C11DB7, the first four bytes loaded
// inverted, every later byte shifted in at the bottom, the result inverted.
inline std::uint32_t PalmOneCrc(const std::uint8_t* data, std::uint32_t len) {
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i << 24;
        for (int k = 0; k < 8; ++k)
            v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
        table[i] = v;
    }
    std::uint32_t r = ~(std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                        std::uint32_t(data[2]) << 8 | data[3]);
    for (std::uint32_t k = 4; k < len; ++k)
        r = table[r >> 24] ^ ((r << 8) | data[k]);
    return ~r;
}

// The EFFS list CRC: register 1, bit 0 of each byte first, shifted right with 0x84088000.
inline std::uint32_t EffsCrc(const std::uint8_t* data, std::uint32_t len) {
    std::uint32_t r = 1;
    for (std::uint32_t k = 0; k < len; ++k)
        for (int bit = 0; bit < 8; ++bit)
            r = ((r ^ (data[k] >> bit)) & 1u) ? (r >> 1) ^ 0x84088000u : r >> 1;
    return r;
}

// The EFFS page code: the XOR of n << 16 | (65535 - n) over the set data bits n.
inline std::uint32_t EffsEcc(const std::uint8_t* data, std::uint32_t len) {
    std::uint32_t e = 0;
    for (std::uint32_t n = 0; n < 8 * len; ++n)
        if ((data[n / 8] >> (n % 8)) & 1u)
            e ^= n << 16 | (65535u - n);
    return e;
}

// The parity of the set data bits n = 8 * byte + bit (or 16 * word + bit) that `take`
// accepts.
template <class Take> std::uint32_t Parity(const std::uint8_t* data, std::uint32_t len, Take take) {
    std::uint32_t p = 0;
    for (std::uint32_t n = 0; n < 8 * len; ++n)
        if (((data[n / 8] >> (n % 8)) & 1u) && take(n))
            p ^= 1;
    return p;
}

// The DPS sector code: 256 little-endian 16-bit words; bits 2k / 2k+1 the words whose
// index has bit k clear / set, bits 16+2k / 17+2k the positions in the word; inverted.
inline std::uint32_t Ecc256Word(const std::uint8_t* data) {
    std::uint32_t e = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
        e |= Parity(data, 512, [k](std::uint32_t n) { return !((n / 16 >> k) & 1u); }) << (2 * k);
        e |= Parity(data, 512, [k](std::uint32_t n) { return ((n / 16 >> k) & 1u) != 0; }) << (2 * k + 1);
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
        e |= Parity(data, 512, [k](std::uint32_t n) { return !((n % 16 >> k) & 1u); }) << (16 + 2 * k);
        e |= Parity(data, 512, [k](std::uint32_t n) { return ((n % 16 >> k) & 1u) != 0; }) << (17 + 2 * k);
    }
    return ~e & 0xFFFFFFu;
}

// The boot-table sector code: 512 bytes; bits 2(j-1) / 2j-1 the bytes whose index has bit j
// (1-8) clear / set, 16+2j / 17+2j the bit positions' bit j (0-2), 22 / 23 the index's bit 0;
// inverted.
inline std::uint32_t Ecc512Byte(const std::uint8_t* data) {
    auto index = [](std::uint32_t n) { return n / 8; };
    std::uint32_t e = 0;
    for (std::uint32_t j = 1; j <= 8; ++j) {
        e |= Parity(data, 512, [&](std::uint32_t n) { return !((index(n) >> j) & 1u); }) << (2 * (j - 1));
        e |= Parity(data, 512, [&](std::uint32_t n) { return ((index(n) >> j) & 1u) != 0; }) << (2 * j - 1);
    }
    for (std::uint32_t j = 0; j < 3; ++j) {
        e |= Parity(data, 512, [j](std::uint32_t n) { return !((n % 8 >> j) & 1u); }) << (16 + 2 * j);
        e |= Parity(data, 512, [j](std::uint32_t n) { return ((n % 8 >> j) & 1u) != 0; }) << (17 + 2 * j);
    }
    e |= Parity(data, 512, [&](std::uint32_t n) { return !(index(n) & 1u); }) << 22;
    e |= Parity(data, 512, [&](std::uint32_t n) { return (index(n) & 1u) != 0; }) << 23;
    return ~e & 0xFFFFFFu;
}

// Its 3-byte code: bits 0 / 1 the bytes whose index has bit 1 clear / set, 2-7 the bit
// positions, 8 / 9 the index's bit 0; inverted, 10 bits.
inline std::uint32_t Ecc3Byte(const std::uint8_t* data) {
    std::uint32_t e = 0;
    e |= Parity(data, 3, [](std::uint32_t n) { return !((n / 8 >> 1) & 1u); });
    e |= Parity(data, 3, [](std::uint32_t n) { return ((n / 8 >> 1) & 1u) != 0; }) << 1;
    for (std::uint32_t j = 0; j < 3; ++j) {
        e |= Parity(data, 3, [j](std::uint32_t n) { return !((n % 8 >> j) & 1u); }) << (2 + 2 * j);
        e |= Parity(data, 3, [j](std::uint32_t n) { return ((n % 8 >> j) & 1u) != 0; }) << (3 + 2 * j);
    }
    e |= Parity(data, 3, [](std::uint32_t n) { return !(n / 8 & 1u); }) << 8;
    e |= Parity(data, 3, [](std::uint32_t n) { return (n / 8 & 1u) != 0; }) << 9;
    return ~e & 0x3FFu;
}

// ---- Models of the top-block headers ----

inline std::uint32_t LoadLe32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

inline void StoreLe32At(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// A logical value raised by each listed bad block at or below it (ascending list).
inline std::uint32_t BottomUp(const std::vector<std::uint32_t>& bad, std::uint32_t v) {
    for (std::uint32_t b : bad)
        if (b <= v)
            ++v;
    return v;
}

// A value lowered by each listed bad block at or above it, from the highest down.
inline std::uint32_t TopDown(const std::vector<std::uint32_t>& bad, std::uint32_t v) {
    for (auto it = bad.rbegin(); it != bad.rend(); ++it)
        if (*it >= v)
            --v;
    return v;
}

// Record j's first word in the DPS header page.
inline std::size_t DpsRecord(std::uint32_t j) {
    return j <= 8 ? 104 + 48 * j : 120 + 48 * j;
}

// Page 0 of a DPS top block as a socket with `bad` gets it: 52 bottom-up, 68 the count,
// the leading strictly ascending records (at most 14) bottom-up, record 15 top-down; values
// at or beyond the device kept; each 528-byte sector's code at 518.
inline std::vector<std::uint8_t> DpsPatched(std::vector<std::uint8_t> page,
                                            const std::vector<std::uint32_t>& bad, std::uint32_t devBlocks) {
    auto fix = [&](std::size_t at, bool top) {
        const std::uint32_t v = LoadLe32At(page, at);
        if (v < devBlocks)
            StoreLe32At(page, at, top ? TopDown(bad, v) : BottomUp(bad, v));
    };
    std::uint32_t run = 14;
    for (std::uint32_t j = 1; j <= 14; ++j)
        if (LoadLe32At(page, DpsRecord(j)) <= LoadLe32At(page, DpsRecord(j - 1))) {
            run = j;
            break;
        }
    fix(52, false);
    StoreLe32At(page, 68, std::uint32_t(bad.size()));
    for (std::uint32_t j = 0; j < run; ++j)
        fix(DpsRecord(j), false);
    fix(DpsRecord(15), true);
    for (std::uint32_t c = 0; c < 4; ++c) {
        const std::uint32_t ecc = Ecc256Word(page.data() + 528 * c);
        for (int k = 0; k < 3; ++k)
            page[528 * c + 518 + std::size_t(k)] = std::uint8_t(ecc >> (8 * k));
    }
    return page;
}

// Entry e of the MX31 boot-table area.
inline std::size_t Mx31Entry(std::uint32_t e) {
    const std::size_t o = 96 + 48 * e;
    return o > 512 ? o + 16 : o;
}

// A socket's copy of the MX31 area (eight pages of pageBytes): 52 the physical block of
// logical D-M-4, 68 the count, each non-empty entry's block (below D) mapped, the twelve
// quarter-page sectors re-protected.
inline std::vector<std::uint8_t> Mx31Copy(std::vector<std::uint8_t> area,
                                          const std::vector<std::uint32_t>& bad, std::uint32_t d,
                                          std::uint32_t m, std::uint32_t pageBytes) {
    auto map = [&](std::uint32_t logical) {
        if (logical + 4 < d)
            return BottomUp(bad, logical);
        std::uint32_t phys = logical, hi = d - 1, count;
        do {
            count = 0;
            for (std::uint32_t b : bad)
                if (b >= phys && b <= hi)
                    ++count;
            hi = phys - 1;
            phys -= count;
        } while (count > 0);
        return phys;
    };
    StoreLe32At(area, 52, map(d - m - 4));
    StoreLe32At(area, 68, std::uint32_t(bad.size()));
    for (std::uint32_t e = 0; e < 16; ++e) {
        const std::uint32_t type = LoadLe32At(area, Mx31Entry(e) + 4),
                            block = LoadLe32At(area, Mx31Entry(e) + 8);
        if (type != 255 && block < d)
            StoreLe32At(area, Mx31Entry(e) + 8, map(block));
    }
    for (std::uint32_t s = 0; s < 12; ++s) {
        std::uint8_t* sector = area.data() + s * (pageBytes / 4);
        const std::uint32_t ecc = Ecc512Byte(sector), ecc3 = Ecc3Byte(sector + 512);
        sector[518] = std::uint8_t(ecc);
        sector[519] = std::uint8_t(ecc >> 8);
        sector[520] = std::uint8_t(ecc >> 16);
        sector[521] = std::uint8_t(ecc3);
        sector[522] = std::uint8_t(ecc3 >> 8);
    }
    return area;
}

} // namespace bbtest
