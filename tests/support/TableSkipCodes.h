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

} // namespace bbtest
