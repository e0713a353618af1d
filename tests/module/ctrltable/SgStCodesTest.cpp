// The SG table word and the 1 KiB BCH-18 page code: the fixed vectors, a reference
// written from the codes' definitions (parity sums, polynomial roots in GF(2^14)), and
// the two page forms the table schemes lay their pages out with.
#include "badblock/codes/CodeSets.h"
#include "badblock/ctrltable/Bch18Page.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The word from its definition: per data bit number i, E_k over i's bit k set, O_0 over i
// even, O_1 over i's bit 1 clear, bit 15 over bits 1-10 and 13.
u16 ReferenceWord(const Bytes& d) {
    // Each set data bit toggles the sums its number belongs to. Bit 1 of byte 0 has number 1: it
    // toggles E_0 and O_1, giving 0x2001, and bit 15 then follows from bit 13, giving 0xA001.
    u32 w = 0;
    for (u32 i = 0; i < 2048; ++i) {
        if (!((d[i / 8] >> (i % 8)) & 1u))
            continue;
        for (u32 k = 0; k <= 10; ++k)
            if ((i >> k) & 1u)
                w ^= 1u << k;
        if (!(i & 1u))
            w ^= 1u << 12;
        if (!(i & 2u))
            w ^= 1u << 13;
    }
    // Must follow the loop, since bit 15 sums finished bits of the word itself. For data bit 2047
    // alone, bits 1 to 10 are all set, an even count, so bit 15 stays clear and the word is
    // 0x07FF.
    u32 top = (w >> 13) & 1u;
    for (u32 k = 1; k <= 10; ++k)
        top ^= (w >> k) & 1u;
    return u16(w | (top << 15));
}

TEST(SgEccWordTest, FixedChunksAndTheDefinition) {
    struct Case {
        const char* name;
        Bytes chunk;
        u16 word;
    };
    Bytes bit0(256, 0), bit1(256, 0), last(256, 0);
    bit0[0] = 0x01;
    bit1[0] = 0x02;
    last[255] = 0x80;
    // Each E and O sum covers 1024 of the 2048 data bits, an even count, so all ones give the same
    // word as all zeros.
    const Case cases[] = {{"zeros", Bytes(256, 0x00), 0x0000},
                          {"ones", Bytes(256, 0xFF), 0x0000},
                          {"bit 0 of byte 0", bit0, 0xB000},
                          {"bit 1 of byte 0", bit1, 0xA001},
                          {"bit 7 of byte 255", last, 0x07FF}};
    for (const Case& c : cases) {
        EXPECT_EQ(NAND_m_Ecc1Calculate(c.chunk.data()), c.word) << c.name;
        EXPECT_EQ(NAND_m_Ecc1Calculate(c.chunk.data(), CODE_FORM_BIT_SERIAL), c.word) << c.name;
    }
    // The fixed seed gives the same 50 chunks on each run.
    std::mt19937 rng(227);
    for (int n = 0; n < 50; ++n) {
        Bytes d(256);
        for (u8& b : d)
            b = u8(rng());
        const u16 want = ReferenceWord(d);
        ASSERT_EQ(NAND_m_Ecc1Calculate(d.data()), want);
        ASSERT_EQ(NAND_m_Ecc1Calculate(d.data(), CODE_FORM_BIT_SERIAL), want);
        EXPECT_EQ(want & 0x4800, 0) << "bits 11 and 14 stay clear";
    }
}

// GF(2^14) with x^14 + x^5 + x^3 + x + 1, independent of the library's field.
struct Gf14 {
    // Shift-and-add multiplication. Both factors must be below 0x4000; a then stays below 0x8000
    // after a shift, so one XOR reduces it: 0x2000 times 2 becomes 0x4000 and then 0x002B.
    u32 Mul(u32 a, u32 b) const {
        u32 r = 0;
        while (b) {
            if (b & 1u)
                r ^= a;
            b >>= 1;
            a <<= 1;
            if (a & 0x4000u)
                a ^= 0x402Bu;
        }
        return r;
    }
    // Raises alpha, the element 2, to the power e; the base is fixed.
    u32 Pow(u32 e) const {
        u32 r = 1;
        for (u32 i = 0; i < e; ++i)
            r = Mul(r, 2);
        return r;
    }
    // Horner over the bits, the first the highest power.
    u32 Eval(const std::vector<u8>& bits, u32 x) const {
        // The bits 1, 0, 1 evaluate to x^2 + 1.
        u32 r = 0;
        for (u8 b : bits)
            r = Mul(r, x) ^ b;
        return r;
    }
};

// Joins 8192 data bits and 252 parity bits into one polynomial of 8444 coefficients, each byte
// from bit 0 up, so bit 0 of the first data byte belongs to x^8443. Another bit order would give a
// different polynomial, and the root check would no longer fit.
std::vector<u8> Codeword(const Bytes& piece, const Bytes& parity) {
    std::vector<u8> bits;
    for (u32 i = 0; i < 8192; ++i)
        bits.push_back((piece[i / 8] >> (i % 8)) & 1u);
    for (u32 j = 0; j < 252; ++j)
        bits.push_back((parity[j / 8] >> (j % 8)) & 1u);
    return bits;
}

Bytes Parity(const Bytes& piece, CODE_FORM_E form = CODE_FORM_TABLE) {
    // The 0xAA fill makes any of the 32 bytes the encoder leaves unwritten show up in the
    // comparisons.
    Bytes p(32, 0xAA);
    Ecc_bch_1kIn_Out32Byte(piece.data(), p.data(), form);
    return p;
}

TEST(Bch18Test, VectorsOfTheBlankPieces) {
    const Bytes ones = {0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2,
                        0x8E, 0x2A, 0x3E, 0xE1, 0xBA, 0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65,
                        0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x00};
    EXPECT_EQ(Parity(Bytes(1024, 0xFF)), ones);
    EXPECT_EQ(Parity(Bytes(1024, 0xFF), CODE_FORM_BIT_SERIAL), ones);
    EXPECT_EQ(Parity(Bytes(1024, 0x00)), Bytes(32, 0x00));
    EXPECT_EQ(Bch18Code().Degree(), 252u);
}

TEST(Bch18Test, CodewordsHaveTheDesignedRootsAndTheCodeIsLinear) {
    const Gf14 gf;
    std::mt19937 rng(18);
    Bytes a(1024), b(1024), x(1024);
    for (u32 i = 0; i < 1024; ++i) {
        a[i] = u8(rng());
        b[i] = u8(rng());
        x[i] = a[i] ^ b[i];
    }
    const Bytes pa = Parity(a), pb = Parity(b), px = Parity(x);
    EXPECT_EQ(Parity(a, CODE_FORM_BIT_SERIAL), pa);
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(px[i], pa[i] ^ pb[i]) << i;
    // 252 bits end in the middle of byte 31, so its upper four bits lie outside the codeword and
    // must be zero.
    EXPECT_EQ(pa[31] & 0xF0, 0);
    const std::vector<u8> word = Codeword(a, pa);
    // A run of 36 successive powers of alpha as roots is what lets a BCH code correct 18 errors.
    for (u32 r = 1; r <= 36; ++r)
        EXPECT_EQ(gf.Eval(word, gf.Pow(r)), 0u) << "alpha^" << r;
    // The generator, x^252 down, has no root beyond the designed ones.
    const std::vector<u8> g = Bch18Code().GeneratorBytes();
    std::vector<u8> gbits;
    for (u32 k = 0; k <= 252; ++k) {
        // The 253 coefficients are read from the top bit of each byte down, the opposite of
        // Codeword. In 32 bytes, x^252 is at position 3 and x^0 at 255.
        const u32 pos = u32(g.size()) * 8 - 1 - (252 - k); // right-aligned, x^0 lowest
        gbits.push_back((g[pos / 8] >> (7 - pos % 8)) & 1u);
    }
    EXPECT_EQ(gbits.front(), 1);
    EXPECT_EQ(gbits.back(), 1);
    EXPECT_EQ(gf.Eval(gbits, gf.Pow(1)), 0u);
    EXPECT_NE(gf.Eval(gbits, gf.Pow(37)), 0u);
}

TEST(Bch18PageTest, PiecesMoveBehindTheirParityAndTheTailFollowsTheForm) {
    Bytes page(2112 + 64);
    for (u32 i = 0; i < page.size(); ++i)
        page[i] = u8(i * 7 + 3);
    // Copies are needed for the comparisons: the second piece moves up by 32 bytes, and its end
    // and parity overwrite bytes 2048 to 2111 of the page.
    const Bytes first(page.begin(), page.begin() + 1024), second(page.begin() + 1024, page.begin() + 2048);
    const Bytes tail(page.begin() + 2112, page.end());

    Bytes sg = page;
    ASSERT_TRUE(Bch18Page::GenEccReConstruct(sg.data(), u32(sg.size())));
    EXPECT_EQ(Bytes(sg.begin(), sg.begin() + 1024), first);
    EXPECT_EQ(Bytes(sg.begin() + 1024, sg.begin() + 1056), Parity(first));
    EXPECT_EQ(Bytes(sg.begin() + 1056, sg.begin() + 2080), second);
    EXPECT_EQ(Bytes(sg.begin() + 2080, sg.begin() + 2112), Parity(second));
    EXPECT_EQ(Bytes(sg.begin() + 2112, sg.end()), tail) << "the SG form keeps the spare tail";

    Bytes st = page;
    ASSERT_TRUE(Bch18Page::CalculateECC(st.data(), 2048, u32(st.size())));
    EXPECT_EQ(Bytes(st.begin(), st.begin() + 2112), Bytes(sg.begin(), sg.begin() + 2112));
    EXPECT_EQ(Bytes(st.begin() + 2112, st.end()), Bytes(64, 0xFF)) << "the ST form blanks the tail";

    // 2100 bytes is 12 short of the 2 * (1024 + 32) = 2112 that the pieces and their parity take;
    // both forms must refuse it without changing a byte.
    Bytes shortPage(2100, 0x11);
    EXPECT_FALSE(Bch18Page::GenEccReConstruct(shortPage.data(), u32(shortPage.size())));
    EXPECT_FALSE(Bch18Page::CalculateECC(shortPage.data(), 2048, u32(shortPage.size())));
    EXPECT_EQ(shortPage, Bytes(2100, 0x11));
}

} // namespace
