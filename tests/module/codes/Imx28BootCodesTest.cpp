// The boot-page codes against their definitions: every coded piece, read as one bit
// stream (message bytes ascending, each from bit 0, then the parity bytes the same way),
// must be a code word of the narrow-sense BCH code with roots alpha^1 .. alpha^16 over
// GF(2^13) (x^13 + x^4 + x^3 + x + 1). deg g = 104 is exactly the parity's 104 bits, so
// zero syndromes fix the parity; the reference evaluates them with its own field tables.
#include "badblock/codes/Imx28BootCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Field13 {
    std::vector<std::uint16_t> exp, log;
    Field13() : exp(2 * 8191), log(8192) {
        std::uint32_t v = 1;
        for (std::uint32_t i = 0; i < 8191; ++i) {
            exp[i] = exp[i + 8191] = std::uint16_t(v);
            log[v] = std::uint16_t(i);
            v <<= 1;
            if (v & 0x2000)
                v ^= 0x201B;
        }
    }
    std::uint32_t Mul(std::uint32_t a, std::uint32_t b) const { return a && b ? exp[log[a] + log[b]] : 0; }
};

const Field13& F() {
    static const Field13 f;
    return f;
}

// c(alpha^j) of the stream message + parity, highest coefficient first, each byte bit 0 first.
std::uint32_t Syndrome(const Bytes& message, const std::uint8_t* parity, std::uint32_t j) {
    const std::uint32_t a = F().exp[j];
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < 8 * message.size(); ++i)
        acc = F().Mul(acc, a) ^ ((message[i / 8] >> (i % 8)) & 1u);
    for (std::size_t i = 0; i < 104; ++i)
        acc = F().Mul(acc, a) ^ ((parity[i / 8] >> (i % 8)) & 1u);
    return acc;
}

void ExpectCodeWord(const Bytes& message, const std::uint8_t* parity) {
    for (std::uint32_t j = 1; j <= 16; ++j)
        EXPECT_EQ(Syndrome(message, parity, j), 0u) << "root alpha^" << j;
}

Bytes Random(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b)
        v = std::uint8_t(rng());
    return b;
}

Bytes PieceParity(const Bytes& piece, bool first, CODE_FORM_E form = CODE_FORM_TABLE) {
    Bytes p(13);
    if (first)
        BCH_8bits_m13(piece.data() + 10, p.data(), 0, form);
    else
        BCH_8bits_m13(piece.data(), p.data(), 535, form);
    return p;
}

TEST(Imx28BchTest, KnownAnswers) {
    const Bytes ones(512, 0xFF);
    EXPECT_EQ(PieceParity(ones, false),
              (Bytes{0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52}));
    EXPECT_EQ(PieceParity(Bytes(512, 0), false), Bytes(13, 0));
    EXPECT_EQ(PieceParity(Bytes(522, 0), true), Bytes(13, 0));
    // Piece 0's metadata is part of its message.
    Bytes meta(522, 0);
    std::fill_n(meta.begin(), 10, std::uint8_t(0xFF));
    const Bytes p = PieceParity(meta, true);
    EXPECT_NE(p, Bytes(13, 0));
    ExpectCodeWord(meta, p.data());
    // The targets' DBBT page form: a last piece of zeros but for its byte 463 (page byte 2048).
    Bytes last(512, 0);
    last[2048 - 1585] = 0xFF;
    EXPECT_EQ(PieceParity(last, false),
              (Bytes{0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7, 0xBD, 0x28, 0x20, 0x22, 0x28, 0x92}));
}

TEST(Imx28BchTest, PiecesAreCodeWordsInBothForms) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const Bytes first = Random(522, seed), other = Random(512, seed + 100);
        const Bytes p0 = PieceParity(first, true), p1 = PieceParity(other, false);
        ExpectCodeWord(first, p0.data());
        ExpectCodeWord(other, p1.data());
        EXPECT_EQ(PieceParity(first, true, CODE_FORM_BIT_SERIAL), p0);
        EXPECT_EQ(PieceParity(other, false, CODE_FORM_BIT_SERIAL), p1);
    }
}

TEST(Imx28BchTest, GeneratorHasDegree104AndOnlyTheFirstSixteenRoots) {
    const BchCode& code = Imx28BchCode();
    ASSERT_TRUE(code.Valid());
    EXPECT_EQ(code.Degree(), 104u);
    const auto g = code.GeneratorBytes(); // x^104 .. x^0, right-aligned: 14 bytes, x^104 alone in byte 0
    ASSERT_EQ(g.size(), 14u);
    EXPECT_EQ(g[0], 1u);
    auto at = [&](std::uint32_t j) {
        const std::uint32_t a = F().exp[j];
        std::uint32_t acc = 0;
        for (int d = 104; d >= 0; --d) {
            const std::size_t bit = std::size_t(104 - d) + 7; // bit position from the first byte's MSB
            acc = F().Mul(acc, a) ^ ((g[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return acc;
    };
    for (std::uint32_t j = 1; j <= 16; ++j)
        EXPECT_EQ(at(j), 0u) << j;
    EXPECT_NE(at(17), 0u);
}

// Each piece of a page gets its own parity at 522 + 525 l; bytes past the layout stay.
TEST(Imx28BchTest, PageLayout) {
    Bytes page = Random(2176, 7);
    const Bytes before = page;
    Imx28PageParity(page.data(), 2176);
    for (std::uint32_t l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        const std::size_t at = 10 + 525 * l;
        const Bytes msg(page.begin() + std::ptrdiff_t(l == 0 ? 0 : at),
                        page.begin() + std::ptrdiff_t(at + 512));
        ExpectCodeWord(msg, page.data() + at + 512);
    }
    EXPECT_TRUE(std::equal(page.begin() + 2110, page.end(), before.begin() + 2110));
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + 522, before.begin()));
    // A page too short for its one piece's parity is left alone.
    Bytes small = Random(528, 9);
    const Bytes smallBefore = small;
    Imx28PageParity(small.data(), 528);
    EXPECT_EQ(small, smallBefore);
}

TEST(Imx28FcbCodesTest, ParityAndCheckSum) {
    EXPECT_EQ(Imx28FcbParity(0x00), 0x00);
    EXPECT_EQ(Imx28FcbParity(0xFF), 0x06);
    // Single bits: each column of the five equations.
    const std::uint8_t single[8] = {0x1C, 0x16, 0x13, 0x19, 0x1A, 0x07, 0x15, 0x0E};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Imx28FcbParity(std::uint8_t(1u << k)), single[k]) << k;
    const std::uint8_t bytes[6] = {0, 0xFF, 1, 2, 3, 0x80};
    EXPECT_EQ(Imx28CheckSum(bytes, 1, 4), ~std::uint32_t(0xFF + 1 + 2 + 3));
    EXPECT_EQ(Imx28CheckSum(bytes, 0, 0), 0xFFFFFFFFu);
}

} // namespace
