// The MediaTek Ver1 spare code and layout as the tests' own reference, written from the
// code's parity definitions (bit number n = 8 * byte + bit; Ek, Ok the parities of the
// bits whose n has bit k clear, set), never from the module's code.
#pragma once

#include <cstdint>
#include <vector>

namespace mtkref {

using Bytes = std::vector<std::uint8_t>;

inline void Parities(const std::uint8_t* d, std::uint32_t len, std::uint32_t levels, std::uint32_t& e,
                     std::uint32_t& o) {
    e = o = 0;
    for (std::uint32_t n = 0; n < 8 * len; ++n) {
        if (!((d[n / 8] >> (n % 8)) & 1))
            continue;
        for (std::uint32_t k = 0; k < levels; ++k) {
            if ((n >> k) & 1)
                o ^= 1u << k;
            else
                e ^= 1u << k;
        }
    }
}

// The 4-byte code of 512 bytes: E then O, each 16-bit little-endian.
inline Bytes EccVal(const std::uint8_t* d) {
    std::uint32_t e, o;
    Parities(d, 512, 12, e, o);
    return {std::uint8_t(e), std::uint8_t(e >> 8), std::uint8_t(o), std::uint8_t(o >> 8)};
}

inline void PutLE32(std::uint8_t* at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        at[k] = std::uint8_t(v >> (8 * k));
}

// The file-transfer layout over a page of `main` main bytes followed by its spare, in
// place: large pages (2048 main bytes on an 8-bit bus) carry four codes from spare 44 and
// the word sum, or as a table page two codes at 8 and 24 and the value at 4-7.
inline void Ver1(std::uint8_t* page, std::uint32_t main, std::uint32_t spare, bool table, std::uint32_t value) {
    std::uint8_t* sp = page + main;
    const bool large = main == 2048;
    auto put = [&](std::uint32_t sector, std::uint32_t at) {
        const Bytes c = EccVal(page + 512 * sector);
        for (int k = 0; k < 4; ++k)
            sp[at + k] = c[k];
    };
    if (table) {
        if (large) {
            put(0, 8);
            put(1, 24);
            PutLE32(sp + 4, value);
        } else {
            put(0, 0);
            PutLE32(sp + 12, value);
        }
        return;
    }
    if (large)
        for (std::uint32_t s = 0; s < 4; ++s)
            put(s, 44 + 4 * s);
    else
        put(0, 8);
    std::uint32_t sum = 0;
    for (std::uint32_t w = 0; w + 1 < spare / 2; ++w)
        sum += sp[2 * w] | (sp[2 * w + 1] << 8);
    sp[spare - 2] = std::uint8_t(sum);
    sp[spare - 1] = std::uint8_t(sum >> 8);
}

// The Ver2 layout of a large page, in place: per sector s of the covered ones (four, or
// two on a table page) the complemented 11-level codes of its two halves, most
// significant byte first, at 16 s + 8 and 16 s + 11; on a table page the complemented
// 7-level code of the chunk's own bytes 0-7 at 16 s + 14.
inline void Ver2(std::uint8_t* page, std::uint32_t main, bool table) {
    std::uint8_t* sp = page + main;
    const std::uint32_t sectors = table ? 2 : 4;
    for (std::uint32_t s = 0; s < sectors; ++s) {
        std::uint8_t* c = sp + 16 * s;
        for (std::uint32_t half = 0; half < 2; ++half) {
            std::uint32_t e, o;
            Parities(page + 512 * s + 256 * half, 256, 11, e, o);
            const std::uint32_t v = ((e ^ 0x7FF) << 12) | (o ^ 0x7FF);
            c[8 + 3 * half] = std::uint8_t(v >> 16);
            c[9 + 3 * half] = std::uint8_t(v >> 8);
            c[10 + 3 * half] = std::uint8_t(v);
        }
        if (table) {
            std::uint32_t e, o;
            Parities(c, 8, 6, e, o);
            std::uint32_t all = 0;
            for (int k = 0; k < 8; ++k)
                all ^= c[k];
            all ^= all >> 4;
            all ^= all >> 2;
            all ^= all >> 1;
            e |= (all & 1) << 6;
            c[14] = std::uint8_t(~e & 0x7F);
            c[15] = std::uint8_t(~o & 0x7F);
        }
    }
}

// The reserved-area scheme's 4-byte code of a 256-byte chunk: O then E over 11 bits, each
// 16-bit little-endian, not complemented.
inline Bytes WspChunkCode(const std::uint8_t* chunk) {
    std::uint32_t e, o;
    Parities(chunk, 256, 11, e, o);
    return {std::uint8_t(o), std::uint8_t(o >> 8), std::uint8_t(e), std::uint8_t(e >> 8)};
}

// Its codes of main bytes 0-2047 into the spare area: chunk c at spare byte
// 16 (c / 2) + 8 + 4 (c mod 2).
inline void WspSpare(std::uint8_t* page, std::uint32_t main) {
    for (std::uint32_t c = 0; c < 8; ++c) {
        const Bytes code = WspChunkCode(page + 256 * c);
        for (std::uint32_t k = 0; k < 4; ++k)
            page[main + 16 * (c / 2) + 8 + 4 * (c % 2) + k] = code[k];
    }
}

} // namespace mtkref
