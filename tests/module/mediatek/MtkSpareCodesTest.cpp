// The MediaTek spare-area codes and their two placements: the codes' vectors, a
// reference written from the parity definitions over random blocks, and where the Ver1
// and Ver2 layouts put codes, value and checksum on large and 512-byte pages.
#include "badblock/codes/MediaTekCodes.h"
#include "badblock/mediatek/MtkSpareLayout.h"
#include "module/BBTestSupport.h"
#include "support/MtkSpareReference.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

void RefParities(const Bytes& d, u32 levels, u32& e, u32& o) {
    mtkref::Parities(d.data(), u32(d.size()), levels, e, o);
}

Bytes RefEccVal(const Bytes& d) {
    return mtkref::EccVal(d.data());
}

Bytes Ref256(const Bytes& d) {
    u32 e, o;
    RefParities(d, 11, e, o);
    const u32 v = ((e ^ 0x7FF) << 12) | (o ^ 0x7FF);
    return {u8(v >> 16), u8(v >> 8), u8(v)};
}

Bytes Ref8(const Bytes& d) {
    u32 e, o;
    RefParities(d, 7, e, o); // level 6 is clear for all 64 bits: E6 the parity of all, O6 0
    return {u8((e ^ 0x7F) & 0x7F), u8((o ^ 0x7F) & 0x7F)};
}

Bytes OneBit(u32 len, u32 byte, u32 bit) {
    Bytes d(len, 0);
    d[byte] = u8(1u << bit);
    return d;
}

Bytes EccVal(const Bytes& d, CODE_FORM_E form = CODE_FORM_TABLE) {
    Bytes c(4);
    GetECCVal(d.data(), c.data(), form);
    return c;
}
Bytes Ecc256(const Bytes& d, CODE_FORM_E form = CODE_FORM_TABLE) {
    Bytes c(3);
    make_ecc_256_ECC2(c.data(), d.data(), form);
    return c;
}
Bytes Ecc8(const Bytes& d, CODE_FORM_E form = CODE_FORM_TABLE) {
    Bytes c(2);
    make_ecc_8_ECC2(c.data(), d.data(), form);
    return c;
}

TEST(MtkCodesTest, Vectors) {
    struct Case {
        const char* name;
        Bytes got, want;
    } cases[] = {
        {"val zeros", EccVal(Bytes(512, 0)), {0, 0, 0, 0}},
        {"val ones", EccVal(Bytes(512, 0xFF)), {0, 0, 0, 0}},
        {"val byte 0 bit 0", EccVal(OneBit(512, 0, 0)), {0xFF, 0x0F, 0, 0}},
        {"val byte 511 bit 7", EccVal(OneBit(512, 511, 7)), {0, 0, 0xFF, 0x0F}},
        {"256 zeros", Ecc256(Bytes(256, 0)), {0x7F, 0xF7, 0xFF}},
        {"256 ones", Ecc256(Bytes(256, 0xFF)), {0x7F, 0xF7, 0xFF}},
        {"256 byte 0 bit 0", Ecc256(OneBit(256, 0, 0)), {0x00, 0x07, 0xFF}},
        {"8 zeros", Ecc8(Bytes(8, 0)), {0x7F, 0x7F}},
        {"8 ones", Ecc8(Bytes(8, 0xFF)), {0x7F, 0x7F}},
        {"8 byte 0 bit 0", Ecc8(OneBit(8, 0, 0)), {0x00, 0x7F}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(MtkCodesTest, RandomBlocksMatchTheParityDefinitionInBothForms) {
    std::mt19937 rng(99);
    for (int round = 0; round < 20; ++round) {
        Bytes d(512);
        for (u8& b : d)
            b = u8(rng());
        const Bytes half(d.begin(), d.begin() + 256), eight(d.begin(), d.begin() + 8);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            EXPECT_EQ(EccVal(d, form), RefEccVal(d)) << round;
            EXPECT_EQ(Ecc256(half, form), Ref256(half)) << round;
            EXPECT_EQ(Ecc8(eight, form), Ref8(eight)) << round;
        }
    }
}

TEST(MtkCodesTest, XorTableAndSwaps) {
    EXPECT_EQ(XORTable[0x00], 0);
    EXPECT_EQ(XORTable[0x01], 1);
    EXPECT_EQ(XORTable[0x03], 0);
    EXPECT_EQ(XORTable[0x80], 1);
    EXPECT_EQ(XORTable[0xFE], 1);
    EXPECT_EQ(SwapEndian(u16(0x1234)), 0x3412);
    EXPECT_EQ(SwapEndian(u32(0x12345678)), 0x78563412u);
}

// ---- placements ----

struct Page {
    Bytes bytes;
    u32 main;
};

// A page of random main bytes over a spare of a recognisable pattern.
Page RandomPage(u32 main, u32 spare, u32 seed) {
    std::mt19937 rng(seed);
    Page p{Bytes(main + spare), main};
    for (u32 i = 0; i < main; ++i)
        p.bytes[i] = u8(rng());
    for (u32 i = 0; i < spare; ++i)
        p.bytes[main + i] = u8(0xA0 + i);
    return p;
}

Bytes Sector(const Page& p, u32 from, u32 len) {
    return Bytes(p.bytes.begin() + from, p.bytes.begin() + from + len);
}

void Put(Bytes& b, u32 at, const Bytes& v) {
    std::copy(v.begin(), v.end(), b.begin() + at);
}

// The spare area's sum of little-endian words 0..N-2 into the last two bytes.
void RefSum(Bytes& b, u32 main) {
    const u32 spare = u32(b.size()) - main;
    u32 sum = 0;
    for (u32 w = 0; w + 1 < spare / 2; ++w)
        sum += b[main + 2 * w] | (b[main + 2 * w + 1] << 8);
    b[b.size() - 2] = u8(sum);
    b[b.size() - 1] = u8(sum >> 8);
}

class MtkLayoutTest : public ::testing::Test {
protected:
    static bbtest::TestScheme Mgr(u32 mainWords, u32 spareWords, u8 width = 8) {
        return bbtest::TestScheme(16, 16, 64, 4, mainWords, spareWords, nullptr, width, 0, 0, 0, 0, 0, 0);
    }
    static Bytes Ver1(const BadBlockMgr& m, const MtkSpareLayout& l, Page p, bool table, int value) {
        SetSpareAreaValues(m, l, p.bytes.data(), p.bytes.data() + p.main, table, value);
        return p.bytes;
    }
    static Bytes Ver2(const BadBlockMgr& m, const MtkSpareLayout& l, Page p, bool table) {
        SetSpareAreaValues_Ver2(m, l, p.bytes.data(), p.bytes.data() + p.main, table, 0x1234);
        return p.bytes;
    }
};

TEST_F(MtkLayoutTest, Ver1LargePage) {
    const auto mgr = Mgr(2048, 64);
    const Page p = RandomPage(2048, 64, 1);
    // Flag clear: four sector codes from spare 44, the sum of bytes 0-61 in 62-63.
    Bytes want = p.bytes;
    for (u32 s = 0; s < 4; ++s)
        Put(want, 2048 + 44 + 4 * s, RefEccVal(Sector(p, 512 * s, 512)));
    RefSum(want, 2048);
    EXPECT_EQ(Ver1(mgr, kMtkFileTransLayout, p, false, 7), want);
    // Flag set: sectors 0 and 1 at 8 and 24, the value at 4-7, nothing else; bytes
    // 1024-2047 are covered by no code.
    want = p.bytes;
    Put(want, 2048 + 8, RefEccVal(Sector(p, 0, 512)));
    Put(want, 2048 + 24, RefEccVal(Sector(p, 512, 512)));
    Put(want, 2048 + 4, {0x0D, 0x0C, 0x0B, 0x0A});
    EXPECT_EQ(Ver1(mgr, kMtkFileTransLayout, p, true, 0x0A0B0C0D), want);
    Page changed = p;
    changed.bytes[1500] ^= 0xFF;
    EXPECT_EQ(Sector({Ver1(mgr, kMtkFileTransLayout, changed, true, 0x0A0B0C0D), 2048}, 2048, 64),
              Sector({want, 2048}, 2048, 64));
}

TEST_F(MtkLayoutTest, Ver1SmallPagesAndOtherLayouts) {
    // 512 + 16: flag clear code at 8-11 and the sum in 14-15; set code at 0-3, value at 12-15.
    const auto small = Mgr(512, 16);
    const Page p = RandomPage(512, 16, 2);
    Bytes want = p.bytes;
    Put(want, 512 + 8, RefEccVal(Sector(p, 0, 512)));
    RefSum(want, 512);
    EXPECT_EQ(Ver1(small, kMtkFileTransLayout, p, false, 0), want);
    want = p.bytes;
    Put(want, 512, RefEccVal(Sector(p, 0, 512)));
    Put(want, 512 + 12, {0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(Ver1(small, kMtkFileTransLayout, p, true, 0x12345678), want);

    // A 4096-byte main area is one sector too.
    const auto big = Mgr(4096, 128);
    const Page q = RandomPage(4096, 128, 3);
    want = q.bytes;
    Put(want, 4096 + 8, RefEccVal(Sector(q, 0, 512)));
    RefSum(want, 4096);
    EXPECT_EQ(Ver1(big, kMtkFileTransLayout, q, false, 0), want);

    // The other users: large by main bytes (1024 words of 16 bits), four table sectors,
    // no value.
    const MtkSpareLayout wct = {true, 4, false};
    const auto wide = Mgr(1024, 32, 16);
    const Page w = RandomPage(2048, 64, 4);
    want = w.bytes;
    for (u32 s = 0; s < 4; ++s)
        Put(want, 2048 + 8 + 16 * s, RefEccVal(Sector(w, 512 * s, 512)));
    EXPECT_EQ(Ver1(wide, wct, w, true, 99), want);
    // By words, the same page is not large: one code at the small-page place.
    want = w.bytes;
    Put(want, 2048, RefEccVal(Sector(w, 0, 512)));
    Put(want, 2048 + 12, {99, 0, 0, 0});
    EXPECT_EQ(Ver1(wide, kMtkFileTransLayout, w, true, 99), want);
}

TEST_F(MtkLayoutTest, Ver2Chunks) {
    const auto mgr = Mgr(2048, 64);
    const Page p = RandomPage(2048, 64, 5);
    // Flag clear: four chunks, half-sector codes at c+8 and c+11, c+14/15 untouched.
    Bytes want = p.bytes;
    for (u32 s = 0; s < 4; ++s) {
        Put(want, 2048 + 16 * s + 8, Ref256(Sector(p, 512 * s, 256)));
        Put(want, 2048 + 16 * s + 11, Ref256(Sector(p, 512 * s + 256, 256)));
    }
    EXPECT_EQ(Ver2(mgr, kMtkFileTransLayout, p, false), want);
    // Flag set: two chunks, each with the code of its own first eight bytes at c+14.
    want = p.bytes;
    for (u32 s = 0; s < 2; ++s) {
        const u32 c = 2048 + 16 * s;
        Put(want, c + 8, Ref256(Sector(p, 512 * s, 256)));
        Put(want, c + 11, Ref256(Sector(p, 512 * s + 256, 256)));
        Put(want, c + 14, Ref8(Sector(p, c, 8)));
    }
    EXPECT_EQ(Ver2(mgr, kMtkFileTransLayout, p, true), want);
    // 512-byte page: one chunk at spare 0.
    const auto small = Mgr(512, 16);
    const Page q = RandomPage(512, 16, 6);
    want = q.bytes;
    Put(want, 512 + 8, Ref256(Sector(q, 0, 256)));
    Put(want, 512 + 11, Ref256(Sector(q, 256, 256)));
    Put(want, 512 + 14, Ref8(Sector(q, 512, 8)));
    EXPECT_EQ(Ver2(small, kMtkFileTransLayout, q, true), want);
}

// A spare too small for a field leaves it out rather than writing past the spare.
TEST_F(MtkLayoutTest, FieldsThatDoNotFitAreLeftOut) {
    const auto mgr = Mgr(2048, 48);
    Page p = RandomPage(2048, 48, 7);
    p.bytes.resize(2048 + 48 + 16, 0x5A); // guard bytes past the spare
    Bytes got = p.bytes;
    SetSpareAreaValues(mgr, kMtkFileTransLayout, got.data(), got.data() + 2048, false, 0);
    EXPECT_EQ(Bytes(got.begin() + 2048 + 48, got.end()), Bytes(16, 0x5A));
    // Sector 0's code fits at 44-47, though the sum then takes 46-47; the rest do not.
    const Bytes code = RefEccVal(Sector(p, 0, 512));
    EXPECT_EQ(Sector({got, 2048}, 2048 + 44, 2), Bytes(code.begin(), code.begin() + 2));
    EXPECT_EQ(Sector({got, 2048}, 2048 + 40, 4), Sector(p, 2048 + 40, 4));
}

} // namespace
