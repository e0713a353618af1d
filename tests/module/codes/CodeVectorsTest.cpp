// The named check-code sets against the fixed vectors their schemes give, each through
// the table-driven and the bit-serial form; the generators the library computes from the
// code parameters against the printed ones; the entry points' refusals.
#include "CodeBytes.h"

#include "badblock/EccGen.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/GaloisField.h"
#include "badblock/codes/MbbsCodes.h"

#include <gtest/gtest.h>

#include <cstdio>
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

Bytes Fill(size_t n, u8 v) {
    return Bytes(n, v);
}

// The terminator is not copied. Zeros pad the text up to total, so Text("abc", 515) is three
// letters and 512 zero bytes; a text already longer than total is kept whole.
Bytes Text(const char* s, size_t total = 0) {
    Bytes b(s, s + std::strlen(s));
    if (b.size() < total)
        b.resize(total, 0);
    return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Least significant byte first: Le(0x1234, 2) is 34 12. Bits above the requested bytes are
// dropped, which is what lets callers pass a complemented 32-bit word and keep just its low 24
// bits. At most four bytes can be asked for, because a shift by 32 is undefined for a u32.
Bytes Le(u32 v, u32 bytes) {
    Bytes b(bytes);
    for (u32 i = 0; i < bytes; ++i)
        b[i] = u8(v >> (8 * i));
    return b;
}

// Most significant byte first: Be(0x1234, 2) is 12 34. The same limit of four bytes holds as for
// Le.
Bytes Be(u32 v, u32 bytes) {
    Bytes b(bytes);
    for (u32 i = 0; i < bytes; ++i)
        b[i] = u8(v >> (8 * (bytes - 1 - i)));
    return b;
}

// The status page of a socket without bad blocks, up to its CRC.
Bytes StatPage() {
    Bytes p(2020, 0xFF);
    const Bytes head = FromHex("53 54 41 54 00 00 00 01 00 01 00 00 00 00 00 00");
    std::copy(head.begin(), head.end(), p.begin());
    std::fill(p.begin() + 1266, p.begin() + 1270, 0);
    return p;
}

// A table sector of the RS(520,512) code: every block good but 0 and 5.
Bytes TableSectorBad0And5() {
    // Each block takes two bits, lowest bits first, and 11 means good. Block 0 sits in bits 0-1 of
    // byte 0, so 0xFF becomes 0xFC; block 5 starts at bit 10, that is bits 2-3 of byte 1, which
    // gives 0xF3.
    Bytes s(512, 0xFF);
    s[0] = 0xFC;
    s[1] = 0xF3;
    return s;
}

// Bit 0 is the least significant one, so OnlyBit(511, 7) holds 0x80 in its last byte. A single set
// bit shows where a code places each position of the sector.
Bytes OnlyBit(size_t byte, int bit) {
    Bytes d(512, 0);
    d[byte] = u8(1u << bit);
    return d;
}

// The output starts as 0xEE, not zero, so that a check byte the encoder fails to write cannot pass
// for a zero in the expected vector. The other adapters that hand over a buffer do the same.
Bytes Bch(const Bytes& in, CODE_FORM_E form) {
    Bytes out(13, 0xEE);
    EXPECT_EQ(bch_ecc(in.data(), int(in.size()), out.data(), 13, 8, form), 0);
    return out;
}

Bytes Btss(const Bytes& in, CODE_FORM_E form) {
    if (form == CODE_FORM_BIT_SERIAL)
        return Bch(in, form); // the record's code in the bit-serial form
    // The table form goes through a freshly filled record. bch_compute_checks is given no length,
    // so the input has to hold the 512 data bytes the record describes.
    codeparams code;
    decparams dec;
    EXPECT_EQ(initialize_BCH(&code, &dec), 0);
    Bytes out(13, 0xEE);
    EXPECT_EQ(bch_compute_checks(&code, in.data(), out.data()), 0);
    return out;
}

// Each lambda turns one entry point's own signature into bytes from bytes, so that one loop can
// run them all. The byte order chosen here is part of what the vectors state: a word result has to
// be laid out with the same order its expected string was written in.
std::vector<Vector> Vectors() {
    const SetFn tools = [](const Bytes& in, CODE_FORM_E f) {
        return Be(tools_calculate_ecc(in.data(), u32(in.size()), f), 4);
    };
    const SetFn palm = [](const Bytes& in, CODE_FORM_E f) {
        return Le(calc_crc(in.data(), u32(in.size()), f), 4);
    };
    const SetFn dps = [](const Bytes& in, CODE_FORM_E f) { return Le(make_ecc_256word(in.data(), f), 3); };
    const SetFn mx512 = [](const Bytes& in, CODE_FORM_E f) { return Le(make_ecc_512byte(in.data(), f), 3); };
    const SetFn mx3 = [](const Bytes& in, CODE_FORM_E f) { return Le(make_ecc_3byte(in.data(), f), 2); };
    const SetFn effsCrc = [](const Bytes& in, CODE_FORM_E f) {
        return Le(CalculateECC_Page63_CRC32(in.data(), u32(in.size()), f), 4);
    };
    const SetFn effsEcc = [](const Bytes& in, CODE_FORM_E f) {
        return Le(CalculateECC_SpareArea(in.data(), u32(in.size()), f), 4);
    };
    const SetFn pantech = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(8, 0xEE);
        shm_gen_ecc520(in.data(), out.data(), f);
        return out;
    };
    const SetFn ecc13 = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(13, 0xEE);
        EXPECT_EQ(Ecc_13B_BCH(in.data(), out.data(), int(in.size()), f), 0);
        return out;
    };
    const SetFn sns = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(21, 0xEE);
        iGenBch(in.data(), out.data(), f);
        return out;
    };
    const SetFn crc16 = [](const Bytes& in, CODE_FORM_E f) {
        return Le(BtssCrc16(in.data(), u32(in.size()), f), 2);
    };
    const SetFn rs520 = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(10, 0xEE);
        Rs520Checks(in.data(), out.data(), f);
        return out;
    };
    const SetFn bch4 = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(8, 0xEE);
        EXPECT_EQ(BCH_4bits_m13(in.data(), out.data(), int(in.size()), 8, f), 0);
        return out;
    };
    // The framework's sector generators through their placements, complemented or not.
    const SetFn gen3 = [](const Bytes& in, CODE_FORM_E f) {
        return Le(HammingCode(kEccGen3Placement, in.data(), 512, f), 3);
    };
    const SetFn gen3Inv = [](const Bytes& in, CODE_FORM_E f) {
        // The complement is taken on the whole word before Le cuts it to three bytes, so 55 55 55
        // turns into AA AA AA and the inverted top byte is lost.
        return Le(~HammingCode(kEccGen3Placement, in.data(), 512, f), 3);
    };
    const SetFn gen512 = [](const Bytes& in, CODE_FORM_E f) {
        return Le(HammingCode(kMakeEcc512Placement, in.data(), 512, f), 3);
    };

    // The Hamming rows can be worked by hand. A sector has 4096 bit positions, so 12 address bits,
    // each with a pair of parities. Byte 0 bit 0 has every address bit clear and sets the lower
    // half of each pair, 55 55 55; byte 511 bit 7 gives AA AA AA. In "abc" the bytes 61 and 62
    // have odd parity, which leaves only the pair of byte address bit 0, 03 00; the column XOR is
    // 0x60, bits 5 and 6, which fills two column pairs and gives 3C.
    return {
        {"tools_calculate_ecc", tools, Text("abc"), "00 0F 00 03"},
        {"tools_calculate_ecc", tools, Fill(128, 0xFF), "00 00 00 00"},
        {"calc_crc", palm, Text("abcdefgh"), "23 54 2A 58"},
        {"make_ecc_256word", dps, Fill(512, 0), "FF FF FF"},
        {"make_ecc_512byte", mx512, Fill(512, 0), "FF FF FF"},
        {"make_ecc_3byte", mx3, Fill(3, 0), "FF 03"},
        {"CalculateECC_Page63_CRC32", effsCrc, Text("abc"), "44 46 79 03"},
        {"CalculateECC_Page63_CRC32", effsCrc, Bytes(), "01 00 00 00"},
        {"CalculateECC_SpareArea", effsEcc, Fill(2048, 0), "00 00 00 00"},
        {"shm_gen_ecc520", pantech, Fill(520, 0), "00 00 00 00 00 00 00 00"},
        {"shm_gen_ecc520", pantech, Fill(520, 0xFF), "0A DD C5 F4 61 41 F2 CB"},
        {"bch_ecc", Bch, Fill(512, 0), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"bch_ecc", Bch, Fill(512, 0xFF), "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"},
        {"bch_compute_checks", Btss, Fill(512, 0), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"bch_compute_checks", Btss, Fill(512, 0xFF), "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"},
        {"Ecc_13B_BCH", ecc13, Text("abc", 515), "7B C0 07 DB 3E 0E 54 52 21 B0 7D 73 4D"},
        {"iGenBch", sns, Fill(1033, 0xFF), "E5 70 D0 61 CE 39 8E 4F 90 F2 65 1C 92 78 B1 42 B3 54 9C B3 4B"},
        {"iGenBch", sns, Cat(Fill(1024, 0), Fill(9, 0xFF)),
         "14 9E 3E 5C 77 4E 20 95 0B FC D4 21 62 D5 C6 31 A2 22 D1 F4 58"},
        {"BtssCrc16", crc16, FromHex("BA DD B1 0C 00 02 00 05 01 23"), "C5 29"},
        {"BtssCrc16", crc16, FromHex("BA DD B1 0C 00 00"), "34 F7"},
        {"BtssCrc16", crc16, StatPage(), "B8 1F"},
        {"Rs520Checks", rs520, Fill(512, 0xFF), "3F 27 56 F5 29 D8 61 D9 9D 14"},
        {"Rs520Checks", rs520, Fill(512, 0), "00 00 00 00 00 00 00 00 00 00"},
        {"Rs520Checks", rs520, TableSectorBad0And5(), "BF C2 F7 17 5E 75 45 CD 6F F7"},
        {"EccGen3", gen3, OnlyBit(0, 0), "55 55 55"},
        {"EccGen3 inverted", gen3Inv, OnlyBit(0, 0), "AA AA AA"},
        {"make_ecc_512", gen512, OnlyBit(0, 0), "5A 55 55"},
        {"EccGen3", gen3, OnlyBit(511, 7), "AA AA AA"},
        {"EccGen3 inverted", gen3Inv, OnlyBit(511, 7), "55 55 55"},
        {"make_ecc_512", gen512, OnlyBit(511, 7), "A5 AA AA"},
        {"EccGen3", gen3, Text("abc", 512), "03 00 3C"},
        {"EccGen3 inverted", gen3Inv, Text("abc", 512), "FC FF C3"},
        {"make_ecc_512", gen512, Text("abc", 512), "03 00 3C"},
        {"EccGen3", gen3, Fill(512, 0xFF), "00 00 00"},
        {"EccGen3 inverted", gen3Inv, Fill(512, 0), "FF FF FF"},
        {"make_ecc_512", gen512, Fill(512, 0xFF), "00 00 00"},
        {"BCH_4bits_m13", bch4, Fill(512, 0), "00 00 00 00 00 00 00 00"},
        {"BCH_4bits_m13", bch4, Fill(512, 0xFF), "E6 AB A8 AE 6F 98 90 00"},
        {"BCH_4bits_m13", bch4, OnlyBit(511, 0), "38 1A 10 BD A2 D8 F0 00"},
    };
}

TEST(CodeVectorsTest, EverySetGivesItsVectorsInBothForms) {
    codetest::ExpectVectorsInBothForms(Vectors());
}

// The framework's generators are the placements above, with their result destinations.
TEST(CodeVectorsTest, FrameworkGeneratorsSitOnTheHammingCore) {
    // The fixed seed repeats the same sector on each run, so a failure can be reproduced.
    std::mt19937 rng(99u);
    Bytes d(512);
    for (u8& b : d)
        b = u8(rng());
    const u32 code = HammingCode(kEccGen3Placement, d.data(), 512);
    // EccGen3 leaves its result in the shared ecc_gen, and false asks for the uncomplemented code.
    // It has to be compared before make_ecc_512 below, which writes to the same place.
    EccGen3(d.data(), false);
    EXPECT_EQ(Hex(Bytes(ecc_gen, ecc_gen + 3)), Hex(Le(code, 3)));
    Bytes out(3);
    // This one writes the complemented code to the caller's buffer instead, hence the ~ in the
    // comparison.
    EccGen_S(d.data(), out.data());
    EXPECT_EQ(Hex(out), Hex(Le(~code, 3)));
    make_ecc_512(d.data());
    EXPECT_EQ(Hex(Bytes(ecc_gen, ecc_gen + 3)), Hex(Le(HammingCode(kMakeEcc512Placement, d.data(), 512), 3)));
}

// ---- generators from the parameters ---------------------------------------------------

TEST(CodeVectorsTest, BchGeneratorsFromTheirRootsEqualThePrintedOnes) {
    // x^104 .. x^0 and x^168 .. x^0, right-aligned bytes.
    EXPECT_EQ(Hex(BchEccCode(8)->GeneratorBytes()), "01 15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23");
    // The same generator as bch_ecc's t 8 code. Its 105 coefficients need 14 bytes, so the first
    // byte holds x^104 alone and reads 01.
    EXPECT_EQ(Hex(Ecc13BCode().GeneratorBytes()), "01 15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23");
    EXPECT_EQ(Hex(SnsBchCode().GeneratorBytes()),
              "01 20 BB A5 49 56 6B A2 30 04 BF 34 5D 7A DC 79 EA E3 33 0C 56 0D");
    // Each corrected bit costs 13 check bits: t 4 gives 52 and t 12 gives 156. Neither fills whole
    // bytes, so they round up to 7 and 20 bytes with four spare bits each.
    EXPECT_EQ(BchEccCode(4)->Degree(), 52u);
    EXPECT_EQ(BchEccCode(4)->ParityBytes(), 7u);
    EXPECT_EQ(BchEccCode(12)->Degree(), 156u);
    EXPECT_EQ(BchEccCode(12)->ParityBytes(), 20u);
    // A t without a code yields a null pointer rather than an invalid object, so callers have to
    // test the result before they use it.
    EXPECT_EQ(BchEccCode(5), nullptr);
}

TEST(CodeVectorsTest, ReedSolomonGeneratorsFromTheirRootsEqualThePrintedOnes) {
    // Coefficients stand lowest power first, so the index is the exponent and the last entry is
    // the leading 1 of x^8. Eight check symbols of ten bits are the ten bytes Rs520Checks writes.
    const std::vector<u32> rs520 = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
    EXPECT_EQ(Rs520Code().Generator(), rs520);

    // The system block's g(x), x^5 .. x^0 as powers of alpha, after its leading 1.
    const ReedSolomonCode& p = PantechRsCode();
    // Seven coefficients mean degree 6. This has to stop the test on a mismatch, since the lines
    // below index up to 6.
    ASSERT_EQ(p.Generator().size(), 7u);
    EXPECT_EQ(p.Generator()[6], 1u);
    // This list runs from x^5 down while Generator() runs from x^0 up, hence the index 5 - k: at k
    // 0 the coefficient of x^5 must be alpha^966, at k 5 the constant term alpha^15.
    const u32 powers[6] = {966, 303, 603, 308, 976, 15};
    for (u32 k = 0; k < 6; ++k)
        EXPECT_EQ(p.Field().Log(p.Generator()[5 - k]), powers[k]) << "x^" << 5 - k;
}

// ---- the BTSS record and its table ------------------------------------------------------

TEST(CodeVectorsTest, InitializeBchFillsTheRecordAndLeavesTheDecoderAlone) {
    codeparams code;
    // A field that initialize_BCH skipped would still read 0xA5A5A5A5 and fail the comparison,
    // where a zeroed record could hide it.
    std::memset(&code, 0xA5, sizeof code);
    decparams dec;
    std::memset(&dec, 0x5A, sizeof dec);
    ASSERT_EQ(initialize_BCH(&code, &dec), 0);
    // Matched with expected[] by position alone, so a field added or moved here needs the same
    // change there. The index in the failure message counts from gf_m as 0.
    const u32 fields[] = {code.gf_m,          code.num_roots,  code.parity_bits,   code.root_slots,
                          code.t_correct,     code.data_bits,  code.code_bits,     code.first_root,
                          code.code_bytes,    code.data_bytes, code.check_bytes,   code.total_bytes,
                          code.payload_bytes, code.lut_rows,   code.lut_row_bytes, code.bits_per_step,
                          code.field_order};
    // The sizes hang together: 13 * 8 = 104 parity bits, 4096 + 104 = 4200 code bits, 512 + 13 =
    // 525 bytes, 2^8 = 256 table rows for 8 bits per step, and 2^13 - 1 = 8191 for the field
    // order.
    const u32 expected[] = {13, 16, 104, 17, 8, 4096, 4200, 1, 525, 512, 13, 525, 512, 256, 13, 8, 8191};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        EXPECT_EQ(fields[i], expected[i]) << "field " << i;
    // Thirteen bytes hold only the terms below x^104; the leading 1 is left out here, while
    // GeneratorBytes() includes it as a first byte 01.
    EXPECT_EQ(Hex(Bytes(code.genpoly, code.genpoly + 13)), "15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23");
    ASSERT_NE(code.lut, nullptr);
    // Row 1 is the remainder of x^104 itself, which is the generator without its leading term.
    // Rows are 13 bytes wide, so it starts at offset 13.
    EXPECT_EQ(Hex(Bytes(code.lut + 13, code.lut + 26)), Hex(Bytes(code.genpoly, code.genpoly + 13)));
    decparams untouched;
    // The whole struct is filled, padding included, so memcmp compares only bytes with a known
    // value.
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&dec, &untouched, sizeof dec), 0);
}

TEST(CodeVectorsTest, TableRowIsTheCheckOfZerosThenThatByte) {
    codeparams code;
    decparams dec;
    initialize_BCH(&code, &dec);
    // Leading zeros leave the check register at zero, so the last byte v alone selects the row.
    // For v 2 the checks must equal table bytes 26 to 38.
    Bytes data(512, 0);
    Bytes checks(13);
    for (u32 v = 0; v < 256; ++v) {
        data[511] = u8(v);
        ASSERT_EQ(bch_compute_checks(&code, data.data(), checks.data()), 0);
        EXPECT_EQ(Hex(checks), Hex(Bytes(code.lut + 13 * v, code.lut + 13 * v + 13))) << "row " << v;
    }
}

TEST(CodeVectorsTest, BchComputeChecksRefusesARecordItDidNotFill) {
    codeparams code;
    decparams dec;
    initialize_BCH(&code, &dec);
    Bytes data(512, 0xFF), checks(13, 0xEE);
    // Each case starts again from the good record, so exactly one field is wrong at a time. The
    // copy shares the table pointer; clearing it in bad leaves code.lut as it was.
    codeparams bad = code;
    bad.lut = nullptr;
    EXPECT_EQ(bch_compute_checks(&bad, data.data(), checks.data()), -1);
    bad = code;
    bad.check_bytes = 14;
    EXPECT_EQ(bch_compute_checks(&bad, data.data(), checks.data()), -1);
    bad = code;
    // 8192 data bits and 104 check bits make 8296, above the 8191 positions of the 13-bit field.
    bad.data_bits = 8192; // more than the code covers
    EXPECT_EQ(bch_compute_checks(&bad, data.data(), checks.data()), -1);
    // One comparison covers all three refusals, because none of them may write to the buffer.
    EXPECT_EQ(Hex(checks), Hex(Bytes(13, 0xEE)));
}

// ---- bch_ecc and Ecc_13B_BCH refusals ----------------------------------------------------

TEST(CodeVectorsTest, BchEccTakesOnlyItsLengthsAndGenerators) {
    // Longer than any length in the cases, so even a call that wrongly accepted 513 would read
    // inside the buffer.
    const Bytes data(520, 0xFF);
    struct Case {
        // Parity and t have to agree: 13 bytes belong to t 8, so {512, 13, 4} is refused although
        // t 4 exists with 7 bytes. One byte more or less of data is refused too.
        int len, parity, t, result;
    } cases[] = {
        {512, 13, 8, 0},  {512, 7, 4, 0},   {512, 20, 12, 0}, {511, 13, 8, -1}, {513, 13, 8, -1},
        {512, 13, 5, -1}, {512, 13, 4, -1}, {513, 14, 8, -1}, {512, 12, 8, -1}, {512, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("len " + std::to_string(c.len) + " parity " + std::to_string(c.parity) + " t " +
                     std::to_string(c.t));
        Bytes out(24, 0xEE);
        EXPECT_EQ(bch_ecc(data.data(), c.len, out.data(), c.parity, c.t), c.result);
        // A refused call has to leave the output untouched, and an accepted one may write just its
        // parity bytes. The buffer has 24 bytes, more than the longest parity of 20, so an overrun
        // shows.
        const size_t written = c.result == 0 ? size_t(c.parity) : 0;
        for (size_t i = written; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "byte " << i;
    }
    // t 4: 52 bits, the last four bits of the seventh byte are the zero pad.
    Bytes out(7);
    ASSERT_EQ(bch_ecc(data.data(), 512, out.data(), 7, 4), 0);
    EXPECT_EQ(out[6] & 0x0F, 0);
}

TEST(CodeVectorsTest, Ecc13BRefusesLengthsWithoutItsLayout) {
    const Bytes data(1100, 0x3C);
    // 3 and 515 are accepted elsewhere in these tests, so neighbours such as 2, 4 and 516 show
    // that being short enough is not sufficient. The length is a signed int, so a negative value
    // has to be turned away as well.
    for (int len : {2, 4, 516, 1013, -1}) {
        Bytes out(13, 0xEE);
        EXPECT_EQ(Ecc_13B_BCH(data.data(), out.data(), len), -1) << len;
        EXPECT_EQ(Hex(out), Hex(Bytes(13, 0xEE)));
    }
    Bytes out(13);
    EXPECT_EQ(Ecc_13B_BCH(data.data(), out.data(), 3), 0);
}

TEST(CodeVectorsTest, CoresRefuseMessagesLongerThanTheirCode) {
    const Bytes data(2100, 0x5A);
    Bytes out(24, 0xEE);
    // BCH lengths are counted in bits. Message and checks share 8191 positions, so 8087 bits are
    // the most that fit beside 104 check bits, and the next call asks for one more.
    EXPECT_TRUE(BchEccCode(8)->Encode(data.data(), 8191 - 104, out.data()));
    out.assign(24, 0xEE);
    EXPECT_FALSE(BchEccCode(8)->Encode(data.data(), 8191 - 103, out.data()));
    // The 14-bit field has 16383 positions, so 16215 message bits fit beside 168 check bits; 16216
    // is the first length refused.
    EXPECT_FALSE(SnsBchCode().Encode(data.data(), 16384 - 168, out.data(), CODE_FORM_BIT_SERIAL));
    // Reed-Solomon lengths count symbols, 1023 in a 10-bit field. Six checks leave 1017 for data
    // here; the eight checks of Rs520Code leave 1015, which is why 1016 is refused below.
    EXPECT_TRUE(PantechRsCode().Encode(data.data(), 1017, out.data()));
    // The accepted call has just filled the buffer, so it is reset for the final comparison, which
    // then speaks for the two Reed-Solomon refusals after this point.
    out.assign(24, 0xEE);
    EXPECT_FALSE(PantechRsCode().Encode(data.data(), 1018, out.data()));
    EXPECT_FALSE(Rs520Code().Encode(data.data(), 1016, out.data(), CODE_FORM_BIT_SERIAL));
    EXPECT_EQ(Hex(out), Hex(Bytes(24, 0xEE)));
    // Codes that cannot be made: no field, a symbol too narrow for a byte, no roots.
    EXPECT_FALSE(
        ReedSolomonCode(RsParams{17, 0, 1, 1, 8, 512, false, 0, false, false, 0, BIT_ORDER_MSB_FIRST})
            .Valid());
    // Construction itself reports nothing; Valid() is the only sign of an unusable parameter set,
    // so it has to be asked before a code built from new parameters is used.
    EXPECT_FALSE(
        ReedSolomonCode(RsParams{10, 0, 1, 1, 8, 512, false, 3, false, false, 0, BIT_ORDER_MSB_FIRST})
            .Valid());
    EXPECT_FALSE(
        ReedSolomonCode(RsParams{10, 0, 1, 1, 0, 512, false, 0, false, false, 0, BIT_ORDER_MSB_FIRST})
            .Valid());
    EXPECT_FALSE(BchCode(BchParams{13, 0, nullptr, 0, 0, false, 4096, BIT_ORDER_MSB_FIRST, false,
                                   BIT_ORDER_MSB_FIRST, false})
                     .Valid());
}

// ---- the generic CRC against the catalogue -----------------------------------------------

TEST(CodeVectorsTest, GenericCrcGivesTheCatalogueChecks) {
    // The parameters run width, polynomial, start value, input and output reflection, final XOR.
    // Polynomials are written unreflected even for reflected CRCs: the BZIP2 and ISO-HDLC rows
    // differ only in the two flags. The widths 3, 5 and 7 matter because their registers are
    // narrower than the byte that indexes the table.
    struct Case {
        const char* name;
        CrcParams params;
        u32 check;
    } cases[] = {
        {"CRC-16/BUYPASS", {16, 0x8005, 0, false, false, 0, false}, 0xFEE8},
        {"CRC-32/BZIP2", {32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF, false}, 0xFC891918},
        {"CRC-32/ISO-HDLC", {32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, false}, 0xCBF43926},
        {"CRC-16/MCRF4XX", {16, 0x1021, 0xFFFF, true, true, 0, false}, 0x6F91},
        {"CRC-3/ROHC", {3, 0x3, 0x7, true, true, 0, false}, 0x6},
        {"CRC-5/USB", {5, 0x05, 0x1F, true, true, 0x1F, false}, 0x19},
        {"CRC-7/MMC", {7, 0x09, 0, false, false, 0, false}, 0x75},
        {"CRC-8/SMBUS", {8, 0x07, 0, false, false, 0, false}, 0xF4},
        {"CRC-24/OPENPGP", {24, 0x864CFB, 0xB704CE, false, false, 0, false}, 0x21CF02},
    };
    // The catalogue defines its check value as the CRC of these nine ASCII digits, without a
    // terminator.
    const Bytes check = Text("123456789");
    for (const Case& c : cases) {
        const CrcCode crc(c.params);
        ASSERT_TRUE(crc.Valid()) << c.name;
        EXPECT_EQ(crc.Compute(check.data(), 9), c.check) << c.name;
        EXPECT_EQ(crc.Compute(check.data(), 9, CODE_FORM_BIT_SERIAL), c.check) << c.name;
    }
}

// Fewer bytes than the register only load it.
TEST(CodeVectorsTest, RegisterFedCrcOfAShortMessageIsItsBytes) {
    // The message is shifted through a 32-bit register with no zero bits appended after it. Two
    // bytes never push a bit out of the top, so no polynomial is applied and 12 34 comes back as
    // 0x1234; an empty message leaves the starting zero.
    const Bytes two = FromHex("12 34");
    EXPECT_EQ(calc_crc(two.data(), 2), 0x1234u);
    EXPECT_EQ(calc_crc(two.data(), 2, CODE_FORM_BIT_SERIAL), 0x1234u);
    EXPECT_EQ(calc_crc(two.data(), 0), 0u);
}

TEST(CodeVectorsTest, CrcParametersOutsideTheModelAreRefused) {
    // Widths 0 and 33 lie on either side of what a 32-bit register can hold.
    EXPECT_FALSE(CrcCode(CrcParams{0, 1, 0, false, false, 0, false}).Valid());
    EXPECT_FALSE(CrcCode(CrcParams{33, 1, 0, false, false, 0, false}).Valid());
    // The last flag cannot be combined with reflection, nor, in the next case, with a width of 12
    // bits, which is not a whole number of bytes.
    EXPECT_FALSE(CrcCode(CrcParams{32, 0x04C11DB7, 0, true, true, 0, true}).Valid());
    EXPECT_FALSE(CrcCode(CrcParams{12, 0x80F, 0, false, false, 0, true}).Valid());
}

// ---- the field -------------------------------------------------------------------------

TEST(CodeVectorsTest, GaloisFieldsOfTheListAreWholeAndAgree) {
    // Indexed by m, with entries 0 and 1 as fillers because the loop starts at 2. The top set bit
    // of each entry is its degree: 0x409 at index 10 is x^10 + x^3 + 1.
    const u32 list[17] = {0,     0,     0x7,   0xB,    0x13,   0x25,   0x43,   0x89,   0x11D,
                          0x211, 0x409, 0x805, 0x1053, 0x201B, 0x4443, 0x8003, 0x1100B};
    std::mt19937 rng(11u);
    for (u32 m = 2; m <= 16; ++m) {
        SCOPED_TRACE("m " + std::to_string(m));
        const BinaryGaloisField f(m);
        ASSERT_TRUE(f.Valid());
        EXPECT_EQ(f.Polynomial(), list[m]);
        EXPECT_EQ(f.Base(), 2u);
        EXPECT_EQ(f.Size(), 1u << m);
        // Entry i is alpha^i, and the last entry repeats the first because alpha has order Size()
        // - 1. For m 3 with 0xB the table reads 1, 2, 4, 3, 6, 7, 5, 1.
        const u16* power = f.PowerTable();
        EXPECT_EQ(power[0], 1);
        EXPECT_EQ(power[f.Size() - 1], 1);
        // Every non-zero element exactly once before the table comes back to 1.
        std::vector<u8> seen(f.Size(), 0);
        // Stops one entry early so that the closing 1 does not count as a repeat.
        for (u32 i = 0; i + 1 < f.Size(); ++i) {
            ASSERT_EQ(seen[power[i]], 0) << i;
            seen[power[i]] = 1;
            ASSERT_EQ(f.Log(power[i]), i);
            if (i > 0) {
                // Ties the table to the polynomial: each entry is the one before it times x,
                // computed by Multiply.
                ASSERT_EQ(power[i], f.Multiply(power[i - 1], 2));
            }
        }
        EXPECT_EQ(f.AlphaFromIndex(f.Size() - 1), 1u);
        // Indexes wrap at Size() - 1, not at Size(), so Size() + 2 is the same as 3. In the field
        // of four elements that wraps once more, 3 % 3 = 0, and the power is 1.
        EXPECT_EQ(f.AlphaFromIndex(f.Size() + 2), power[3 % (f.Size() - 1)]);
        for (int n = 0; n < 200; ++n) {
            // The range includes zero, which has no logarithm, so both ways of multiplying have to
            // agree on that case too.
            const u32 a = rng() % f.Size(), b = rng() % f.Size();
            ASSERT_EQ(f.Mul(a, b), f.Multiply(a, b)) << a << " * " << b;
        }
        // A copy is the same field.
        const BinaryGaloisField copy = f;
        EXPECT_EQ(copy.Polynomial(), f.Polynomial());
        // Contents are compared, not addresses, so the test holds whether or not a copy shares its
        // tables.
        EXPECT_EQ(copy.Multiply(3, f.Size() - 1), f.Multiply(3, f.Size() - 1));
        EXPECT_EQ(std::memcmp(copy.PowerTable(), power, f.Size() * sizeof(u16)), 0);
    }
}

TEST(CodeVectorsTest, GaloisFieldOrderAndRefusals) {
    // Order is the position of the highest set bit, that is the polynomial's degree. Both 0 and 1
    // give 0, so the result alone does not tell the zero polynomial from a constant.
    EXPECT_EQ(BinaryGaloisField::Order(0), 0u);
    EXPECT_EQ(BinaryGaloisField::Order(1), 0u);
    EXPECT_EQ(BinaryGaloisField::Order(0x409), 10u);
    EXPECT_EQ(BinaryGaloisField::Order(0x80000000u), 31u);
    EXPECT_FALSE(BinaryGaloisField(1).Valid());
    EXPECT_FALSE(BinaryGaloisField(17).Valid());
    // Modulo 0x11B the powers of x return to 1 after 51 steps, so a power table built on x would
    // miss most of the 255 non-zero elements.
    EXPECT_FALSE(BinaryGaloisField(8, 0x11B).Valid()); // irreducible, but x is not primitive
    EXPECT_FALSE(BinaryGaloisField(8, 0x409).Valid()); // degree 10
    // An invalid field can still be asked for a power and answers 0, a value that no power of
    // alpha has in a real field.
    EXPECT_EQ(BinaryGaloisField(17).AlphaFromIndex(3), 0u);
    EXPECT_TRUE(BinaryGaloisField(8, 0x12B).Valid()); // another primitive polynomial
}

} // namespace

// The table chunk code: only its 512 data and 8 check bytes; its generator is the printed one.
TEST(CodeVectorsTest, Bch4M13TakesOnlyItsLengths) {
    const Bytes data(512, 0x5A);
    // The four refusals below share this buffer, and the comparison after them shows that none
    // wrote to it, whether the fault was a length or a null pointer.
    Bytes out(8, 0xEE);
    EXPECT_EQ(BCH_4bits_m13(data.data(), out.data(), 511, 8), -1);
    EXPECT_EQ(BCH_4bits_m13(data.data(), out.data(), 512, 7), -1);
    EXPECT_EQ(BCH_4bits_m13(nullptr, out.data(), 512, 8), -1);
    EXPECT_EQ(BCH_4bits_m13(data.data(), nullptr, 512, 8), -1);
    EXPECT_EQ(Hex(out), "EE EE EE EE EE EE EE EE");
    // x^52 + 0x381A10BDA2D8F, right-aligned.
    EXPECT_EQ(Hex(Bch4M13Code().GeneratorBytes()), "13 81 A1 0B DA 2D 8F");
    // 52 check bits in an 8-byte result leave 12 zero bits at the end. That is why the vector for
    // the last message bit reads 38 1A 10 BD A2 D8 F0 00: the generator without its leading 1,
    // moved to the left edge.
    EXPECT_EQ(Bch4M13Code().Degree(), 52u);
}
