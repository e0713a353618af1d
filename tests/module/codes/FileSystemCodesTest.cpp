// The file-system schemes' check-code sets against the vectors their schemes give (fixed
// ones, and derived ones worked out by hand from each code's definition), each through the
// table-driven and the bit-serial form; the relations between sets that share a code; the
// CRCs against a real UBI image's header.
#include "CodeBytes.h"

#include "badblock/EccGen.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/codes/Imx28BootCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using codetest::Bytes;
using codetest::FromHex;
using codetest::Hex;
using codetest::SetFn;
using codetest::Vector;

Bytes Le(u32 v, u32 bytes) {
    Bytes b(bytes);
    for (u32 i = 0; i < bytes; ++i)
        b[i] = u8(v >> (8 * i));
    return b;
}

Bytes Be(u32 v, u32 bytes) {
    Bytes b(bytes);
    for (u32 i = 0; i < bytes; ++i)
        b[i] = u8(v >> (8 * (bytes - 1 - i)));
    return b;
}

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes d(n);
    for (u8& b : d)
        b = u8(rng());
    return d;
}

// len zero bytes but bit `bit` of byte `byte`.
Bytes OnlyBit(size_t len, size_t byte, int bit) {
    return codetest::Only(len, byte, u8(1u << bit));
}

// The map page's three spare bytes of one sector.
Bytes DclSpare(u32 e) {
    return {u8(e >> 14), u8(e >> 6), u8((e << 2) | 3)};
}

SetFn GenM(u8 width) {
    return [width](const Bytes& in, CODE_FORM_E f) {
        Bytes out(3, 0xEE);
        ECC_GenM(out.data(), in.data(), width, f);
        return out;
    };
}

SetFn Adi(u32 wordSize) {
    return [wordSize](const Bytes& in, CODE_FORM_E f) {
        Bytes out(3, 0xEE);
        XsrAdiEcc(in.data(), out.data(), wordSize, f);
        return out;
    };
}

SetFn Stm(u32 size) {
    return [size](const Bytes& in, CODE_FORM_E f) {
        Bytes out(3, 0xEE);
        stm_ecc_gen(in.data(), out.data(), size, f);
        return out;
    };
}

// A header page's spare tag area: 32 bytes on a 2048-byte page, 8 on a 512-byte one.
Bytes Tag2048() {
    Bytes t(32, 0xFF);
    const Bytes head = FromHex("FF 0F 42 64 D9 12");
    std::copy(head.begin(), head.end(), t.begin());
    return t;
}

std::vector<Vector> Vectors() {
    const SetFn dcl = [](const Bytes& in, CODE_FORM_E f) {
        return Le(DclEccGenerate(in.data(), u32(in.size()), f), 4);
    };
    const SetFn dclSpare = [](const Bytes& in, CODE_FORM_E f) {
        return DclSpare(DclEccGenerate(in.data(), u32(in.size()), f));
    };
    // The 8-bit layout is the framework's complemented sector code (one form only).
    const SetFn xsr8 = [](const Bytes& in, CODE_FORM_E) {
        Bytes out(3, 0xEE);
        EccGen_S(in.data(), out.data());
        return out;
    };
    const SetFn rfs = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(4, 0xEE);
        XsrRfsEcc(in.data(), out.data(), f);
        return out;
    };
    // Stored complemented, low byte first.
    const SetFn swEcc = [](const Bytes& in, CODE_FORM_E f) {
        return Le(~NANDCalcSwEcc(in.data(), u32(in.size()), f), 3);
    };
    const SetFn tagEcc = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(2, 0xEE);
        NANDCalcTagEcc(in.data(), u32(in.size()), out.data(), f);
        return out;
    };
    const SetFn spareGen = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(3, 0xEE);
        ECC_SpareGen(in.data(), out.data(), f);
        return out;
    };
    const SetFn lp1617 = [](const Bytes& in, CODE_FORM_E f) { return Bytes{stm_afm_lp1617(in.data(), f)}; };
    const SetFn pocketMory = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(7, 0xEE);
        EXPECT_TRUE(PocketMoryBch(in.data(), u32(in.size()), out.data(), f));
        return out;
    };
    const SetFn bch8 = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(13, 0xEE);
        Bch8SectorParity(in.data(), out.data(), f);
        return out;
    };
    const SetFn ieee = [](const Bytes& in, CODE_FORM_E f) {
        return Be(Crc32Ieee(in.data(), u32(in.size()), f), 4);
    };
    const SetFn ubi = [](const Bytes& in, CODE_FORM_E f) {
        return Be(UbiHdrCrc(in.data(), u32(in.size()), f), 4);
    };
    const SetFn word = [](const Bytes& in, CODE_FORM_E f) {
        return Be(crc32word(in.data(), u32(in.size()), f), 4);
    };
    const SetFn sum = [](const Bytes& in, CODE_FORM_E) {
        return Le(WordSum32LE(in.data(), u32(in.size() / 4)), 4);
    };

    const Bytes zeros(512, 0x00), ones(512, 0xFF);
    const Bytes b0 = OnlyBit(512, 0, 0), b3 = OnlyBit(512, 3, 0), b7 = OnlyBit(512, 0, 7);
    const Bytes byte5 = OnlyBit(512, 5, 4);
    return {
        {"DclEccGenerate", dcl, zeros, "FF FF FF FF"},
        {"DclEccGenerate", dcl, ones, "FF FF FF FF"},
        {"DclEccGenerate", dcl, b0, "AA AA AA AA"},
        {"DclEccGenerate spare", dclSpare, b0, "AA AA AB"},
        {"DclEccGenerate spare", dclSpare, ones, "FF FF FF"},

        {"XSR 8-bit layout", xsr8, b0, "AA AA AA"},
        {"ECC_GenM 8", GenM(8), b0, "A5 AA AA"},
        {"ECC_GenM 16", GenM(16), b0, "A9 AA 6A"},
        {"ECC_GenM 0", GenM(0), b0, "A9 AA 6A"},
        {"XsrAdiEcc 1", Adi(1), b0, "AA AA AA"},
        {"XsrAdiEcc 2", Adi(2), b0, "AA AA AA"},
        {"XsrRfsEcc", rfs, b0, "AA AA AA A0"},
        {"ECC_GenM 8", GenM(8), b3, "AA AA AA"},
        {"ECC_GenM 16", GenM(16), b3, "AA AA AA"},
        {"XsrAdiEcc 1", Adi(1), b3, "AA AA 5A"},
        {"XsrAdiEcc 2", Adi(2), b3, "AA AA 96"},
        {"XsrRfsEcc", rfs, b3, "A5 AA AA A0"},
        {"ECC_GenM 8", GenM(8), b7, "A5 AA 56"},
        {"ECC_GenM 16", GenM(16), b7, "A9 AA 55"},
        {"ECC_GenM 0", GenM(0), b7, "A9 AA 55"},
        {"XsrAdiEcc 1", Adi(1), b7, "AA 6A A5"},
        {"XsrAdiEcc 2", Adi(2), b7, "AA 5A A9"},
        {"XsrRfsEcc", rfs, b7, "AA AA 56 A0"},
        {"ECC_GenM 8", GenM(8), zeros, "FF FF FF"},
        {"ECC_GenM 16", GenM(16), ones, "FF FF FF"},
        {"XsrAdiEcc 1", Adi(1), ones, "FF FF FF"},
        {"XsrAdiEcc 2", Adi(2), zeros, "FF FF FF"},
        {"XsrRfsEcc", rfs, zeros, "FF FF FF F0"},
        {"XsrRfsEcc", rfs, ones, "FF FF FF F0"},

        {"NANDCalcSwEcc", swEcc, OnlyBit(512, 0, 0), "FF 0F 00"},
        {"NANDCalcSwEcc", swEcc, zeros, "FF FF FF"},
        {"NANDCalcSwEcc", swEcc, ones, "FF FF FF"},
        {"NANDCalcTagEcc 2048", tagEcc, Tag2048(), "C2 C2"},
        {"NANDCalcTagEcc 512", tagEcc, FromHex("42 64 D9 12 0F FF FF FF"), "E2 E2"},

        {"ECC_SpareGen", spareGen, Bytes(6, 0xFF), "FF FF 00"},
        {"ECC_SpareGen", spareGen, Bytes(6, 0x00), "FF FF 30"},
        {"ECC_SpareGen", spareGen, FromHex("01 00 00 00 00 00"), "F8 DC 2F"},

        {"stm_ecc_gen 512", Stm(512), ones, "00 00 00"},
        {"stm_ecc_gen 512", Stm(512), byte5, "66 55 95"},
        {"stm_ecc_gen 256", Stm(256), byte5, "66 55 94"},
        {"stm_ecc_gen 128", Stm(128), byte5, "66 15 94"},
        {"stm_ecc_gen 64", Stm(64), byte5, "00 00 00"},
        {"stm_afm_lp1617", lp1617, ones, "00"},
        {"stm_afm_lp1617", lp1617, byte5, "01"},
        {"stm_afm_lp1617", lp1617, OnlyBit(512, 300, 0), "02"},

        {"PocketMoryBch", pocketMory, ones, "D7 EC 33 C6 69 53 80"},
        {"PocketMoryBch", pocketMory, zeros, "00 00 00 00 00 00 00"},
        {"PocketMoryBch", pocketMory, Bytes(1, 0x00), "00 00 00 00 00 00 00"},
        // Where (x + 1) shows: bch_ecc's t 4 code gives 45 23 04 3A B8 6A B0 here.
        {"PocketMoryBch", pocketMory, Bytes(1, 0x01), "E7 B2 86 27 E4 5F E8"},

        {"Bch8SectorParity", bch8, ones, "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"},
        {"Bch8SectorParity", bch8, zeros, "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"Bch8SectorParity", bch8, OnlyBit(512, 0, 0), "19 9F 9D B0 D8 5A EA C5 3B A3 E8 6D F7"},
        {"Bch8SectorParity", bch8, OnlyBit(512, 511, 7), "A8 9F 28 07 DE 30 C8 E1 82 A3 23 DF C4"},

        {"Crc32Ieee", ieee, Text("abc"), "35 24 41 C2"},
        {"Crc32Ieee", ieee, Text("123456789"), "CB F4 39 26"},
        {"UbiHdrCrc", ubi, Text("123456789"), "34 0B C6 D9"},
        {"crc32word", word, Bytes(16, 0), "7B 66 FD 52"},
        {"crc32word", word, FromHex("78 56 34 12 F0 DE BC 9A"), "3A F3 96 2D"},
        {"crc32word", word, FromHex("78 56 34 12"), "12 34 56 78"},
        {"crc32word", word, Bytes(), "FF FF FF FF"},
        {"crc32word", word, Bytes(6, 0), "FF FF FF FF"},
        {"crc32word", word, Bytes(15, 0), "FF FF FF FF"},

        {"WordSum32LE", sum, Bytes(508, 0xFF), "81 FF FF FF"},
        {"WordSum32LE", sum, FromHex("FF FF FF FF 02 00 00 00"), "01 00 00 00"},
        {"WordSum32LE", sum, FromHex("0E C7 B3 5D 01 00 00 00 00 01 00 00"), "0F C8 B3 5D"},
        {"WordSum32LE", sum, Bytes(), "00 00 00 00"},
    };
}

TEST(FileSystemCodesTest, EverySetGivesItsVectorsInBothForms) {
    codetest::ExpectVectorsInBothForms(Vectors());
}

// The map page's spare bytes are the SmartMedia code's with its two line-parity bytes
// exchanged: the code line parities LP16/LP17 would add are not stored.
TEST(FileSystemCodesTest, DclSpareBytesAreTheSmartMediaLayoutOverTheSector) {
    std::mt19937 rng(122u);
    for (int round = 0; round < 8; ++round) {
        const Bytes d = Random(rng, 512);
        const Bytes sm = Le(HammingCode(kSmartMediaPlacement, d.data(), 512), 3);
        EXPECT_EQ(Hex(DclSpare(DclEccGenerate(d.data(), 512))), Hex(Bytes{sm[1], sm[0], sm[2]}));
    }
}

// The XSR forms are the two base layouts over a reordered or rotated view of the sector.
TEST(FileSystemCodesTest, XsrFormsAreTheBaseLayoutsRearranged) {
    std::mt19937 rng(111u);
    for (int round = 0; round < 8; ++round) {
        const Bytes d = Random(rng, 512);
        Bytes reversed(d);
        for (size_t i = 0; i < 512; i += 4) {
            std::swap(reversed[i], reversed[i + 3]);
            std::swap(reversed[i + 1], reversed[i + 2]);
        }
        Bytes base8(3), genM8(3), genM16(3), adi1(3), adi2(3), rfs(4);
        EccGen_S(reversed.data(), base8.data());
        ECC_GenM(genM8.data(), d.data(), 8);
        EXPECT_EQ(Hex(genM8), Hex(base8));
        ECC_GenM(genM16.data(), d.data(), 16);
        EXPECT_EQ(Hex(genM16), Hex(Le(make_ecc_256word(reversed.data()), 3)));

        EccGen_S(d.data(), base8.data());
        const u32 t8 = u32(base8[0]) | u32(base8[1]) << 8 | u32(base8[2]) << 16;
        const u32 t16 = make_ecc_256word(d.data());
        XsrAdiEcc(d.data(), adi1.data(), 1);
        XsrAdiEcc(d.data(), adi2.data(), 2);
        EXPECT_EQ(Hex(adi1), Hex(Le((t8 >> 4) | (t8 << 20), 3)));
        EXPECT_EQ(Hex(adi2), Hex(Le((t16 >> 4) | (t16 << 20), 3)));

        XsrRfsEcc(d.data(), rfs.data());
        EXPECT_EQ(Hex(Bytes(rfs.begin(), rfs.begin() + 3)), Hex(base8));
        u32 ones = 0;
        for (u8 b : d)
            for (u32 v = b; v; v &= v - 1)
                ++ones;
        EXPECT_EQ(rfs[3], ones % 2 ? 0xA0 : 0xF0);
    }
}

// The ZIMG code is the framework's uncomplemented sector code, LP16/LP17 its bits 16-17.
TEST(FileSystemCodesTest, StmEccGenIsTheFrameworkSectorCode) {
    std::mt19937 rng(136u);
    for (int round = 0; round < 8; ++round) {
        const Bytes d = Random(rng, 512);
        Bytes ecc(3);
        stm_ecc_gen(d.data(), ecc.data(), 512);
        EccGen3(d.data(), false);
        EXPECT_EQ(Hex(ecc), Hex(Bytes(ecc_gen, ecc_gen + 3)));
        EXPECT_EQ(stm_afm_lp1617(d.data()), ecc[2] & 3);
    }
}

// The tag ECC is the software ECC of the tag area padded with 0xFF, folded into two bytes.
TEST(FileSystemCodesTest, TagEccIsTheSoftwareEccOfThePaddedTagArea) {
    std::mt19937 rng(126u);
    for (u32 bytes : {8u, 32u, 512u}) {
        Bytes tag = Random(rng, bytes);
        Bytes block(512, 0xFF);
        std::copy(tag.begin(), tag.end(), block.begin());
        const u32 c = ~NANDCalcSwEcc(block.data(), 512);
        Bytes out(2);
        NANDCalcTagEcc(tag.data(), bytes, out.data());
        EXPECT_EQ(out[0], u8(c));
        EXPECT_EQ(out[1], u8(((c >> 8) & 0xFF) >> 4 | ((c >> 16) & 0x0F) << 4)) << bytes;
    }
    // A tag area longer than the block counts its first 512 bytes.
    const Bytes big = Random(rng, 600);
    Bytes a(2), b(2);
    NANDCalcTagEcc(big.data(), 600, a.data());
    NANDCalcTagEcc(big.data(), 512, b.data());
    EXPECT_EQ(Hex(a), Hex(b));
}

// enc_mult's byte step is the code's table: row v is the code word of the one byte v.
TEST(FileSystemCodesTest, PocketMoryTableRowsAreTheByteStep) {
    const BchCode& code = PocketMoryBchCode();
    ASSERT_TRUE(code.Valid());
    EXPECT_EQ(code.Degree(), 53u);
    EXPECT_EQ(Hex(code.GeneratorBytes()), "3C F6 50 C4 FC 8B FD");
    for (u32 v = 0; v < 256; ++v) {
        const u8 in = u8(v);
        Bytes word(7);
        ASSERT_TRUE(PocketMoryBch(&in, 1, word.data()));
        EXPECT_EQ(Hex(word), Hex(Bytes(code.Table() + 7 * v, code.Table() + 7 * v + 7))) << "row " << v;
        EXPECT_EQ(word[6] & 7, 0);
    }
}

TEST(FileSystemCodesTest, PocketMoryRefusesAMessageLongerThanItsCode) {
    const Bytes d(1100, 0x5A);
    Bytes out(7, 0xEE);
    EXPECT_TRUE(PocketMoryBch(d.data(), 1017, out.data()));
    out.assign(7, 0xEE);
    EXPECT_FALSE(PocketMoryBch(d.data(), 1018, out.data()));
    EXPECT_FALSE(PocketMoryBch(d.data(), 1018, out.data(), CODE_FORM_BIT_SERIAL));
    EXPECT_EQ(Hex(out), Hex(Bytes(7, 0xEE)));
}

// The sector encoder's constant K is the reciprocal of g without its lowest term:
// 1 + x k(x) = x^104 g(1/x), so k's bit j is g's coefficient of x^(103 - j).
TEST(FileSystemCodesTest, Bch8ConstantIsTheReciprocalGenerator) {
    const Bytes g = Imx28BchCode().GeneratorBytes(); // x^104 .. x^0, right-aligned
    ASSERT_EQ(g.size(), 14u);
    auto gBit = [&](u32 e) { return (g[13 - e / 8] >> (e % 8)) & 1u; };
    ASSERT_EQ(gBit(0), 1u);
    Bytes k(13, 0);
    for (u32 j = 0; j < 104; ++j)
        if (gBit(103 - j))
            k[12 - j / 8] = u8(k[12 - j / 8] | (1u << (j % 8)));
    EXPECT_EQ(Hex(k), "C4 DF 23 A3 82 E1 C8 30 DE 07 28 9F A8");
    // The lowest message coefficient alone leaves g below x^104, read back to front: K reversed.
    Bytes parity(13);
    Bch8SectorParity(OnlyBit(512, 511, 7).data(), parity.data());
    EXPECT_EQ(Hex(Bytes(parity.rbegin(), parity.rend())), Hex(k));
}

// A real UBI image's first erase-counter header, made once with mtd-utils:
//   ubinize -o ubi.img -m 2048 -p 128KiB -s 2048 -Q 0x12345678 ubi.ini
// (any one-volume ubi.ini), its first 64 bytes. Its CRC stands at 60-63, big-endian.
const char* const kUbinizeEcHeader = "55 42 49 23 01 00 00 00 00 00 00 00 00 00 00 00"
                                     "00 00 08 00 00 00 10 00 12 34 56 78 00 00 00 00"
                                     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                     "00 00 00 00 00 00 00 00 00 00 00 00 F0 EF 31 82";

TEST(FileSystemCodesTest, UbiHdrCrcIsTheCrcOfARealEcHeader) {
    const Bytes header = FromHex(kUbinizeEcHeader);
    ASSERT_EQ(header.size(), 64u);
    for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
        EXPECT_EQ(Hex(Be(UbiHdrCrc(header.data(), 60, form), 4)), "F0 EF 31 82");
    // An image that holds this header with every 32-bit word reversed gives the HUMAX EC
    // page: the reversed record with the image's bytes 24-27 as they stand, its CRC taken
    // over the record turned back and stored least significant byte first. That page is
    // the image's own header again.
    auto wordsReversed = [](Bytes b) {
        for (size_t i = 0; i + 3 < b.size(); i += 4)
            std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
        return b;
    };
    const Bytes stored = wordsReversed(header);
    Bytes page = FromHex("23 49 42 55 00 00 00 01 00 00 00 00 00 00 00 00 00 08 00 00 00 10 00 00");
    page.insert(page.end(), stored.begin() + 24, stored.begin() + 28);
    page.resize(60, 0);
    page = Cat(page, Le(UbiHdrCrc(wordsReversed(page).data(), 60), 4));
    EXPECT_EQ(Hex(page), Hex(stored));
    // The CRC-32 of the same bytes is its complement.
    EXPECT_EQ(Crc32Ieee(header.data(), 60), ~0xF0EF3182u);
}

// The FlashFX map's CRC is taken with its own field zero; the stored value then checks.
TEST(FileSystemCodesTest, Crc32IeeeOverAMapWithItsFieldZero) {
    Bytes map(248, 0xFF);
    const Bytes head = Cat(Text("dBBM5.00"), FromHex("00 00 00 00 0C 00 00 00 40 00 0B 00 32 00 00 00"));
    std::copy(head.begin(), head.end(), map.begin());
    std::fill(map.begin() + 40, map.begin() + 48, 0);
    const u32 crc = Crc32Ieee(map.data(), 248);
    EXPECT_EQ(crc, Crc32Ieee(map.data(), 248, CODE_FORM_BIT_SERIAL));
    const Bytes le = Le(crc, 4);
    std::copy(le.begin(), le.end(), map.begin() + 44);
    EXPECT_NE(Crc32Ieee(map.data(), 248), crc);
    std::fill(map.begin() + 44, map.begin() + 48, 0);
    EXPECT_EQ(Crc32Ieee(map.data(), 248), crc);
}

// crc32word: the word routine on calc_crc's table, whose table the code now shows.
TEST(FileSystemCodesTest, CrcCodeShowsItsTable) {
    const u32* t = kPalmOneCrc.Table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x04C11DB7u);
    EXPECT_EQ(t[0x80], 0x690CE0EEu);
    // Reflected sets hold their table right-aligned: zlib's table.
    EXPECT_EQ(kCrc32Ieee.Table()[1], 0x77073096u);
    EXPECT_EQ(kUbiHdrCrc.Table()[0xFF], 0x2D02EF8Du);
}

} // namespace
