// The sector Hamming generators, checked against fixed vectors and against a reference that
// computes every parity bit straight from its definition over random sectors.
#include "badblock/EccGen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Sector = std::vector<u8>;
using Code = std::array<u8, 3>;

std::string Hex(const Code& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X", c[0], c[1], c[2]);
    return buf;
}

// ---- reference, from the definition ----------------------------------------------------

int Parity8(u8 b) {
    int p = 0;
    for (int k = 0; k < 8; ++k)
        p ^= (b >> k) & 1;
    return p;
}

// LP(n) for n = 0..17: parity over the bytes whose index has bit n/2 equal to n%2.
int LinePar(const Sector& d, int n) {
    int p = 0;
    for (int i = 0; i < 512; ++i)
        if (((i >> (n / 2)) & 1) == (n % 2))
            p ^= Parity8(d[i]);
    return p;
}

// CP(n) for n = 0..5 over the exclusive-or of all bytes.
int ColPar(const Sector& d, int n) {
    static const std::vector<int> kBits[6] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5},
                                              {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
    u8 c = 0;
    for (u8 b : d)
        c ^= b;
    int p = 0;
    for (int k : kBits[n])
        p ^= (c >> k) & 1;
    return p;
}

// A byte from eight named bits, bit 7 first; names "LPnn" or "CPn".
u8 Assemble(const Sector& d, const std::array<const char*, 8>& names) {
    u8 v = 0;
    for (int k = 0; k < 8; ++k) {
        const std::string n = names[k];
        const int bit = n[0] == 'L' ? LinePar(d, std::stoi(n.substr(2))) : ColPar(d, std::stoi(n.substr(2)));
        v = u8((v << 1) | bit);
    }
    return v;
}

Code RefCode(const Sector& d, bool swappedFirstByte, bool complemented) {
    const std::array<const char*, 8> b0 = {"LP07", "LP06", "LP05", "LP04", "LP03", "LP02", "LP01", "LP00"};
    const std::array<const char*, 8> b0s = {"LP07", "LP06", "LP05", "LP04", "LP02", "LP03", "LP00", "LP01"};
    const std::array<const char*, 8> b1 = {"LP15", "LP14", "LP13", "LP12", "LP11", "LP10", "LP09", "LP08"};
    const std::array<const char*, 8> b2 = {"CP5", "CP4", "CP3", "CP2", "CP1", "CP0", "LP17", "LP16"};
    Code c = {Assemble(d, swappedFirstByte ? b0s : b0), Assemble(d, b1), Assemble(d, b2)};
    if (complemented)
        for (u8& b : c)
            b = u8(~b);
    return c;
}

// ---- the module's generators ------------------------------------------------------------

Code Gen3(const Sector& d, bool inverted) {
    ecc_gen[0] = ecc_gen[1] = ecc_gen[2] = 0x5C;
    EccGen3(d.data(), inverted);
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Code GenS(const Sector& d) {
    Code out = {0x11, 0x22, 0x33};
    EccGen_S(d.data(), out.data());
    return out;
}

Code Gen512(const Sector& d) {
    ecc_gen[0] = ecc_gen[1] = ecc_gen[2] = 0x5C;
    make_ecc_512(d.data());
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Sector WithBit(size_t byte, int bit) {
    Sector d(512, 0);
    d[byte] = u8(1u << bit);
    return d;
}

struct Vector {
    const char* name;
    Sector data;
    Code gen3, gen3Inv, genS, gen512;
};

std::vector<Vector> Vectors() {
    Sector abc(512, 0);
    abc[0] = 0x61;
    abc[1] = 0x62;
    abc[2] = 0x63;
    return {
        {"bit 0 of byte 0",
         WithBit(0, 0),
         {0x55, 0x55, 0x55},
         {0xAA, 0xAA, 0xAA},
         {0xAA, 0xAA, 0xAA},
         {0x5A, 0x55, 0x55}},
        {"bit 7 of byte 511",
         WithBit(511, 7),
         {0xAA, 0xAA, 0xAA},
         {0x55, 0x55, 0x55},
         {0x55, 0x55, 0x55},
         {0xA5, 0xAA, 0xAA}},
        {"abc", abc, {0x03, 0x00, 0x3C}, {0xFC, 0xFF, 0xC3}, {0xFC, 0xFF, 0xC3}, {0x03, 0x00, 0x3C}},
        {"erased", Sector(512, 0xFF), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
        {"zero", Sector(512, 0x00), {0, 0, 0}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}},
    };
}

TEST(EccGenTest, KnownVectors) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Hex(Gen3(v.data, false)), Hex(v.gen3));
        EXPECT_EQ(Hex(Gen3(v.data, true)), Hex(v.gen3Inv));
        EXPECT_EQ(Hex(GenS(v.data)), Hex(v.genS));
        EXPECT_EQ(Hex(Gen512(v.data)), Hex(v.gen512));
        // The reference must agree with the same vectors, or it checks nothing below.
        EXPECT_EQ(Hex(RefCode(v.data, false, false)), Hex(v.gen3));
        EXPECT_EQ(Hex(RefCode(v.data, true, false)), Hex(v.gen512));
    }
}

TEST(EccGenTest, RandomSectorsMatchTheDefinition) {
    std::mt19937 rng(20240611u);
    for (int round = 0; round < 200; ++round) {
        Sector d(512);
        // Mix dense random sectors with sparse ones, where single parities decide.
        const bool sparse = round % 3 == 0;
        for (u8& b : d)
            b = sparse ? (rng() % 61 == 0 ? u8(rng()) : 0) : u8(rng());
        SCOPED_TRACE(round);
        const Code plain = RefCode(d, false, false);
        EXPECT_EQ(Hex(Gen3(d, false)), Hex(plain));
        EXPECT_EQ(Hex(Gen3(d, true)), Hex(RefCode(d, false, true)));
        EXPECT_EQ(Hex(GenS(d)), Hex(RefCode(d, false, true)));
        EXPECT_EQ(Hex(Gen512(d)), Hex(RefCode(d, true, false)));
    }
}

// EccGen_S writes only its own output; EccGen3 and make_ecc_512 only the shared buffer.
TEST(EccGenTest, ResultDestinations) {
    Sector d = WithBit(0, 0);
    ecc_gen[0] = 0x12, ecc_gen[1] = 0x34, ecc_gen[2] = 0x56;
    u8 out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EccGen_S(d.data(), out + 1);
    EXPECT_EQ(ecc_gen[0], 0x12);
    EXPECT_EQ(ecc_gen[1], 0x34);
    EXPECT_EQ(ecc_gen[2], 0x56);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[1], 0xAA);
    EXPECT_EQ(out[3], 0xAA);
    EXPECT_EQ(out[4], 0xEE);
}

// What the code is for: a single flipped bit changes exactly one bit of every parity pair,
// and the odd bits of the pairs spell the byte index and the bit number.
TEST(EccGenTest, SingleBitErrorIsLocatable) {
    std::mt19937 rng(7u);
    Sector d(512);
    for (u8& b : d)
        b = u8(rng());
    EccGen3(d.data(), false);
    const Code good = {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
    for (int trial = 0; trial < 64; ++trial) {
        const u32 byte = rng() % 512, bit = rng() % 8;
        Sector bad = d;
        bad[byte] ^= u8(1u << bit);
        EccGen3(bad.data(), false);
        // 24-bit syndrome in the layout byte 0 | byte 1 << 8 | byte 2 << 16: bits 0..17 are
        // LP00..LP17 and bits 18..23 CP0..CP5, each pair (even, odd) side by side.
        const u32 syn =
            u32(ecc_gen[0] ^ good[0]) | u32(ecc_gen[1] ^ good[1]) << 8 | u32(ecc_gen[2] ^ good[2]) << 16;
        u32 gotByte = 0, gotBit = 0;
        for (u32 pair = 0; pair < 12; ++pair) {
            const u32 two = (syn >> (2 * pair)) & 3;
            ASSERT_TRUE(two == 1 || two == 2) << "pair " << pair << " byte " << byte << " bit " << bit;
            if (two == 2) {
                if (pair < 9)
                    gotByte |= 1u << pair;
                else
                    gotBit |= 1u << (pair - 9);
            }
        }
        EXPECT_EQ(gotByte, byte);
        EXPECT_EQ(gotBit, bit);
    }
}

} // namespace
