// The V310 sector code against its definition: every coded sector, read as one bit
// stream (bytes ascending, each from bit 0), must be a code word of the narrow-sense
// BCH code with roots alpha, alpha^3, alpha^5, alpha^7 over GF(2^13) (x^13 + x^4 + x^3 +
// x + 1). Since deg g = 52 and the parity has exactly the 52 bits from byte 520 bit 0 to
// byte 526 bit 3, zero syndromes fix the parity; the reference evaluates them with its
// own field tables.
#include "badblock/codes/MediaTekCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Sector = std::array<std::uint8_t, 528>;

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

// c(alpha^j) over the 4212 stream bits, highest coefficient first.
std::uint32_t Syndrome(const Sector& s, std::uint32_t j) {
    const std::uint32_t a = F().exp[j];
    std::uint32_t acc = 0;
    for (std::uint32_t i = 0; i < 4212; ++i)
        acc = F().Mul(acc, a) ^ ((s[i / 8] >> (i % 8)) & 1u);
    return acc;
}

void ExpectCodeWord(const Sector& s) {
    for (std::uint32_t j : {1u, 3u, 5u, 7u})
        EXPECT_EQ(Syndrome(s, j), 0u) << "root alpha^" << j;
}

Sector Random(std::uint32_t seed) {
    std::mt19937 rng(seed);
    Sector s;
    for (auto& b : s)
        b = std::uint8_t(rng());
    return s;
}

TEST(MtkSector4Bit, RandomSectorsBecomeCodeWordsAndKeepTheirOtherBytes) {
    for (std::uint32_t seed : {1u, 2u, 77u, 4096u, 0xBEEFu}) {
        const Sector before = Random(seed);
        Sector s = before;
        make_ecc_512_4bit_v31(s.data());
        ExpectCodeWord(s);
        for (std::uint32_t i = 0; i < 520; ++i)
            ASSERT_EQ(s[i], before[i]) << i;
        EXPECT_EQ(s[526] & 0xF0, before[526] & 0xF0);
        EXPECT_EQ(s[527], before[527]);
        Sector serial = before;
        make_ecc_512_4bit_v31(serial.data(), CODE_FORM_BIT_SERIAL);
        EXPECT_EQ(serial, s);
    }
}

TEST(MtkSector4Bit, ZeroSectorHasZeroParity) {
    Sector s{};
    s[526] = 0xA0; // the bits above the parity stay
    s[527] = 0x5C;
    make_ecc_512_4bit_v31(s.data());
    for (std::uint32_t i = 520; i < 526; ++i)
        EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[526], 0xA0);
    EXPECT_EQ(s[527], 0x5C);
}

TEST(MtkSector4Bit, SpareBytesEightToFifteenAreOutsideTheMessageAndSevenInside) {
    Sector base = Random(9);
    make_ecc_512_4bit_v31(base.data());
    for (std::uint32_t spare = 8; spare < 16; ++spare) {
        Sector s = Random(9);
        s[512 + spare] ^= 0x11; // 526's low bits and 520-525 are recomputed anyway
        make_ecc_512_4bit_v31(s.data());
        for (std::uint32_t i = 520; i < 526; ++i)
            EXPECT_EQ(s[i], base[i]) << "spare " << spare << " byte " << i;
        EXPECT_EQ(s[526] & 0x0F, base[526] & 0x0F) << spare;
    }
    Sector s = Random(9);
    s[512 + 7] ^= 0x01;
    make_ecc_512_4bit_v31(s.data());
    bool differs = (s[526] & 0x0F) != (base[526] & 0x0F);
    for (std::uint32_t i = 520; i < 526; ++i)
        differs = differs || s[i] != base[i];
    EXPECT_TRUE(differs);
    ExpectCodeWord(s);
}

TEST(MtkSector4Bit, MessageOneGivesTheGeneratorRemainder) {
    Sector s{};
    s[519] = 0x80; // M(x) = 1
    make_ecc_512_4bit_v31(s.data());
    ExpectCodeWord(s);
    // x^52 mod g has a nonzero x^0 term (g(0) = 1), the last parity bit.
    EXPECT_EQ(s[526] & 0x08, 0x08);
    EXPECT_EQ(MtkSector4BitCode().Degree(), 52u);
}

} // namespace
