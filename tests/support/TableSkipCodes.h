// References for the check codes of the skips that write a page of their own, written
// from the codes' definitions (not from the module's library), shared by the bench and
// the job tests.
#pragma once

#include <cstdint>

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

} // namespace bbtest
