// The modem header copies' fragment codes and the i.MX51 boot ROM's sector codes: the
// known vectors, and random data against references written from the codes' definitions
// (the byte/index parity equations, the 52-bit shift register, polynomial division).
#include "badblock/codes/BootTableCodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b)
        v = u8(rng());
    return b;
}

int Bit(unsigned v, int k) {
    return (v >> k) & 1;
}

u16 FragmentReference(const Bytes& d) {
    unsigned x = 0, s = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        x ^= d[i];
        if (__builtin_popcount(d[i]) & 1)
            s ^= unsigned(i);
    }
    const unsigned b0 = Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 5) ^ Bit(x, 6) ^ Bit(x, 7);
    const unsigned b1 = Bit(x, 1) ^ Bit(x, 3) ^ Bit(x, 4) ^ Bit(x, 7);
    const unsigned b2 = Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 2) ^ Bit(x, 4) ^ Bit(x, 6);
    const unsigned b3 = Bit(x, 0) ^ Bit(x, 2) ^ Bit(x, 3) ^ Bit(x, 5);
    return u16(b0 | b1 << 1 | b2 << 2 | b3 << 3 | (s & 0xFFF) << 4);
}

TEST(BootTableCodesTest, FragmentCodeMatchesItsEquations) {
    EXPECT_EQ(mphalnand_ECCCalculate(Bytes(528, 0).data()), 0);
    Bytes one(528, 0);
    one[527] = 0x01; // X0 alone: bits 0, 2, 3; index 527 in bits 4-13
    EXPECT_EQ(mphalnand_ECCCalculate(one.data()), u16(0x0D | 527u << 4));
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const Bytes d = Random(528, seed);
        EXPECT_EQ(mphalnand_ECCCalculate(d.data()), FragmentReference(d)) << seed;
        EXPECT_EQ(mphalnand_ECCCalculate(d.data(), 528, CODE_FORM_BIT_SERIAL), FragmentReference(d));
    }
}

// The shift-register form of the 4-bit code: S = (S >> 1) ^ (f ? P : 0), f = m ^ S0.
Bytes ShiftRegister(const Bytes& d) {
    const std::uint64_t p = (std::uint64_t(0x97479) << 32) | 0x8D860000u;
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < d.size() * 8; ++i) {
        const unsigned m = (d[i / 8] >> (i % 8)) & 1;
        const unsigned f = m ^ unsigned(s & 1);
        s = (s >> 1) ^ (f ? p : 0);
    }
    Bytes out(7);
    for (int k = 0; k < 7; ++k)
        out[std::size_t(k)] = u8(s >> (8 * k));
    return out;
}

TEST(BootTableCodesTest, FourBitSpareCodeVectorsAndRegisterForm) {
    struct Case {
        std::size_t bytes;
        Bytes want;
    };
    const Case cases[] = {{528, {0x08, 0x20, 0xD4, 0xB9, 0xFA, 0x70, 0x06}},
                          {520, {0xDE, 0x20, 0x47, 0x36, 0x1E, 0xD4, 0x0F}}};
    for (const Case& c : cases) {
        Bytes d(c.bytes, 0);
        d[0] = 0x01;
        Bytes got(7, 0xAA);
        CalculateParity(d.data(), u32(c.bytes), got.data());
        EXPECT_EQ(got, c.want) << c.bytes;
        EXPECT_EQ(ShiftRegister(d), c.want);
        Bytes zero(7, 0xAA);
        CalculateParity(Bytes(c.bytes, 0).data(), u32(c.bytes), zero.data());
        EXPECT_EQ(zero, Bytes(7, 0));
    }
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const Bytes d = Random(seed % 2 ? 528 : 520, seed);
        Bytes got(7), serial(7);
        CalculateParity(d.data(), u32(d.size()), got.data());
        CalculateParity(d.data(), u32(d.size()), serial.data(), CODE_FORM_BIT_SERIAL);
        EXPECT_EQ(got, ShiftRegister(d)) << seed;
        EXPECT_EQ(serial, got);
        EXPECT_EQ(got[6] & 0xF0, 0);
    }
}

// GF(2) polynomials as bit vectors (bit i = coefficient of x^i), for the boot ROM codes'
// generators built from minimal polynomials and the division.
using Poly = std::vector<u8>;

Poly Mul(const Poly& a, const Poly& b) {
    Poly r(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i])
            for (std::size_t j = 0; j < b.size(); ++j)
                r[i + j] ^= b[j];
    return r;
}

// lcm of the minimal polynomials of alpha^1, alpha^3, .., alpha^(2t-1) over GF(2^13) 0x201B.
Poly Generator(unsigned t) {
    std::vector<unsigned> exp(8191), log(8192);
    unsigned v = 1;
    for (unsigned i = 0; i < 8191; ++i) {
        exp[i] = v;
        log[v] = i;
        v <<= 1;
        if (v & 0x2000)
            v ^= 0x201B;
    }
    auto mul = [&](unsigned a, unsigned b) { return a && b ? exp[(log[a] + log[b]) % 8191] : 0u; };
    std::vector<bool> used(8191, false);
    Poly g{1};
    for (unsigned r = 1; r < 2 * t; r += 2) {
        if (used[r])
            continue;
        // Minimal polynomial: product of (x + alpha^c) over the cyclotomic coset of r.
        std::vector<unsigned> m{1}; // coefficients in the field
        unsigned c = r;
        do {
            used[c] = true;
            std::vector<unsigned> n(m.size() + 1, 0);
            for (std::size_t i = 0; i < m.size(); ++i) {
                n[i + 1] ^= m[i];
                n[i] ^= mul(m[i], exp[c]);
            }
            m = n;
            c = (c * 2) % 8191;
        } while (c != r);
        Poly mp(m.size());
        for (std::size_t i = 0; i < m.size(); ++i)
            mp[i] = u8(m[i]);
        g = Mul(g, mp);
    }
    return g;
}

// The definition: words from bit 15 down, complemented; P = M x^deg mod g; W = ~P then
// ones; seven or four little-endian words, most significant first.
Bytes RomReference(const Bytes& d, unsigned t) {
    const Poly g = Generator(t);
    const std::size_t deg = g.size() - 1;
    std::vector<u8> bits; // message, highest coefficient first
    for (std::size_t w = 0; w < d.size() / 2; ++w) {
        const unsigned word = d[2 * w] | d[2 * w + 1] << 8;
        for (int b = 15; b >= 0; --b)
            bits.push_back(u8(!((word >> b) & 1)));
    }
    std::vector<u8> rem(deg, 0); // rem[i] = coefficient of x^i
    for (u8 m : bits) {
        const u8 f = u8(m ^ rem[deg - 1]);
        for (std::size_t i = deg - 1; i > 0; --i)
            rem[i] = u8(rem[i - 1] ^ (f & g[i]));
        rem[0] = u8(f & g[0]);
    }
    const std::size_t ones = t == 8 ? 8 : 12;
    const std::size_t total = deg + ones;
    std::vector<u8> w(total); // w[i] = bit i of W
    for (std::size_t i = 0; i < ones; ++i)
        w[i] = 1;
    for (std::size_t i = 0; i < deg; ++i)
        w[ones + i] = u8(!rem[i]);
    Bytes out;
    for (std::size_t word = total / 16; word-- > 0;) {
        unsigned value = 0;
        for (int b = 0; b < 16; ++b)
            value |= unsigned(w[16 * word + std::size_t(b)]) << b;
        out.push_back(u8(value));
        out.push_back(u8(value >> 8));
    }
    return out;
}

TEST(BootTableCodesTest, BootRomSectorCodes) {
    Bytes got(14);
    ECC_Skip_MX51_14BYTE(Bytes(524, 0).data(), got.data());
    EXPECT_EQ(got,
              (Bytes{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}));
    ECC_Skip_MX51_14BYTE(Bytes(524, 0xFF).data(), got.data());
    EXPECT_EQ(got, Bytes(14, 0xFF));
    Bytes eight(8);
    ECC_Skip_iMX51_8BYTE(Bytes(520, 0).data(), eight.data());
    EXPECT_EQ(eight, (Bytes{0xFB, 0x9B, 0x27, 0xE6, 0x89, 0x1E, 0xFF, 0xCF}));
    ECC_Skip_iMX51_8BYTE(Bytes(520, 0xFF).data(), eight.data());
    EXPECT_EQ(eight, Bytes(8, 0xFF));
    EXPECT_EQ(RomReference(Bytes(524, 0), 8),
              (Bytes{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}));
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Bytes a = Random(524, seed), b = Random(520, seed + 100);
        ECC_Skip_MX51_14BYTE(a.data(), got.data());
        EXPECT_EQ(got, RomReference(a, 8)) << seed;
        ECC_Skip_iMX51_8BYTE(b.data(), eight.data());
        EXPECT_EQ(eight, RomReference(b, 4)) << seed;
    }
}

} // namespace
