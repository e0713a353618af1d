// The reserved-area schemes' check codes at their known values, each through the
// table-driven and the bit-serial form; what the codes are built from (generators, fields)
// and what the entries refuse.
#include "CodeBytes.h"

#include "badblock/EccGen.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/ReservedAreaCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using codetest::Bytes;
using codetest::FromHex;
using codetest::Hex;
using codetest::Only;
using codetest::Padded;
using codetest::SetFn;
using codetest::Vector;

// Returns a closure rather than a code, so the vector table can hold one function per bus width;
// width is captured by value because the closure outlives this call. The vectors show the effect
// of width: a bit in byte 1 at width 1 gives the same code as a bit in byte 0 at width 2 (45 55 15
// 04 00 00), so the two bytes of a 16-bit word trade places.
SetFn SixByte(u8 width) {
    return [width](const Bytes& in, CODE_FORM_E f) {
        // The 0xEE fill, used by the other adapters too, makes an output byte that the coder fails
        // to write show up as a mismatch instead of passing as an expected 00 or FF.
        Bytes out(6, 0xEE);
        ECC_Monahans_6BYTE(in.data(), out.data(), width, f);
        return out;
    };
}

// Adapts coders with different signatures to one shape, message bytes in and stored bytes out, so
// that a single loop can check them all. Each entry pairs a label and adapter with an input and
// the expected output in hex. Inputs must have the full length the coder reads, since most
// adapters pass on only a pointer.
std::vector<Vector> Vectors() {
    const SetFn brcm = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(7, 0xEE);
        nand_calculate_ecc_BRCM(in.data(), out.data(), f);
        return out;
    };
    const SetFn rba4bcm = [](const Bytes& in, CODE_FORM_E f) {
        // The generator has degree 52, so the parity fills 52 of these 56 bits; the upper four
        // bits of byte 0 are zero in the vectors (0E.., 09..).
        Bytes out(7, 0xEE);
        Rba4BcmSectorCode(in.data(), out.data(), f);
        return out;
    };
    // HYUNDAI's table-page code is the framework's complemented sector code.
    const SetFn hyundai = [](const Bytes& in, CODE_FORM_E) {
        // EccGen_S takes no form argument, so both forms run the same computation for this set.
        Bytes out(3, 0xEE);
        EccGen_S(in.data(), out.data());
        return out;
    };
    // Data bytes 0-511 and spare bytes 0-5 in, spare bytes 6-15 out.
    const SetFn rs528 = [](const Bytes& in, CODE_FORM_E f) {
        // The input holds 518 bytes: 512 of data, then the six covered spare bytes. Growing the
        // copy to 16 makes room for the parity that is written behind them in the same buffer.
        Bytes spare(in.begin() + 512, in.end());
        spare.resize(16, 0xEE);
        Rs528ChunkParity(in.data(), spare.data(), f);
        return Bytes(spare.begin() + 6, spare.end());
    };
    const Bytes zeros512FF9 = Padded(Bytes(512, 0), 521, 0xFF);
    const SetFn bootRom = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(30, 0xEE);
        CalBootRomEcc(in.data(), out.data(), f);
        return out;
    };
    const SetFn atmel = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(6, 0xEE);
        ECC_Monahans_2_3BByte(in.data(), out.data(), f);
        return out;
    };
    const SetFn compute256 = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(3, 0xEE);
        Compute256(in.data(), out.data(), f);
        return out;
    };
    auto motorola = [](u8 width) -> SetFn {
        return [width](const Bytes& in, CODE_FORM_E f) {
            Bytes out(3, 0xEE);
            ECC_Hamming_3BYTE(in.data(), out.data(), width, f);
            return out;
        };
    };
    // The 16 bytes the Lexmark scheme stores: 00, the CRC byte three times, W low byte first
    // three times.
    const SetFn lexmark = [](const Bytes& in, CODE_FORM_E f) {
        u32 w = 0xEEEEEEEE;
        u8 crc = 0xEE;
        GenerateECCandCRC_512(in.data(), &w, &crc, f);
        Bytes out = {0, crc, crc, crc};
        // Example: the vector with only bit 0 of byte 0 set yields W = 0x0FFF0000, stored as 00 00
        // FF 0F in each copy.
        for (int copy = 0; copy < 3; ++copy)
            for (int k = 0; k < 4; ++k)
                out.push_back(u8(w >> (8 * k)));
        return out;
    };
    const SetFn mcrf = [](const Bytes& in, CODE_FORM_E f) {
        const u32 v = kCrc16Mcrf.Compute(in.data(), u32(in.size()), f);
        // The high byte goes first here, unlike in the sum below: the ASCII digits 1 to 9 give
        // 0x6F91, listed as 6F 91.
        return Bytes{u8(v >> 8), u8(v)};
    };
    const SetFn sum = [](const Bytes& in, CODE_FORM_E) {
        // Example: 340 bytes of 0xFF sum to 86700 = 0x152AC, listed low byte first as AC 52 01 00.
        // That sum and the one for 680 bytes (58 A5 02 00) also appear inside the GXO header
        // below.
        const u32 v = ByteSum32(in.data(), u32(in.size()));
        return Bytes{u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
    };
    const SetFn bch12 = [](const Bytes& in, CODE_FORM_E f) {
        Bytes out(20, 0xEE);
        Bch12Parity(in.data(), out.data(), f);
        return out;
    };
    // The GXO table page's header of a socket without bad blocks, bytes 0-27.
    const Bytes gxoHeader =
        FromHex("42 42 4D 00 20 00 00 00 74 01 00 00 54 01 32 00 04 01 3C 00 AC 52 01 00 58 A5 02 00");

    // Single-bit inputs pin down bit and byte order, which uniform inputs cannot do. All-zero
    // inputs tell plain codes, which give zeros, from complemented ones, which give FF.
    return {
        {"6-byte x8", SixByte(1), Only(512, 0, 0x01), "55 55 15 00 00 00"},
        {"6-byte x8", SixByte(1), Only(512, 1, 0x01), "45 55 15 04 00 00"},
        {"6-byte x16", SixByte(2), Only(512, 0, 0x01), "45 55 15 04 00 00"},
        {"6-byte x16", SixByte(2), Only(512, 1, 0x01), "55 55 15 00 00 00"},
        {"6-byte x8", SixByte(1), Only(512, 511, 0x80), "00 00 80 AA AA 0A"},
        {"6-byte x8", SixByte(1), Bytes(512, 0x00), "00 00 00 00 00 00"},
        {"6-byte x8", SixByte(1), Bytes(512, 0xFF), "00 00 00 00 00 00"},
        {"6-byte x16", SixByte(2), Bytes(512, 0xFF), "00 00 00 00 00 00"},
        {"BRCM BCH-4", brcm, Bytes(521, 0xFF), "5A 5C A9 0D 3F 49 C0"},
        {"BRCM BCH-4", brcm, zeros512FF9, "EE 94 23 4B A3 78 19"},
        {"BRCM BCH-4", brcm, Bytes(521, 0), "00 00 00 00 00 00 00"},
        {"Rba4BcmSectorCode", rba4bcm, Bytes(521, 0xFF), "0E AB B0 22 D0 28 3A"},
        {"Rba4BcmSectorCode", rba4bcm, zeros512FF9, "09 2F 23 D9 17 CE F6"},
        {"HYUNDAI", hyundai, Padded(FromHex("81 7E 01 00 0A 00 FD 07"), 512, 0xFF), "A5 AA AA"},
        {"HYUNDAI", hyundai, Padded(FromHex("81 7E 02 00 0A 00 FC 07 FD 07 00 00"), 512, 0xFF), "CF FF C3"},
        {"HYUNDAI", hyundai, Only(512, 0, 0x01), "AA AA AA"},
        {"HYUNDAI", hyundai, Bytes(512, 0), "FF FF FF"},
        {"HYUNDAI", hyundai, Bytes(512, 0xFF), "FF FF FF"},
        {"Rs528ChunkParity", rs528, Padded(Bytes(512, 0), 518, 0xFF), "83 5D 1B FB F9 E3 C5 0A D1 CA"},
        {"Rs528ChunkParity", rs528, Bytes(518, 0xFF), "56 05 C9 71 3F 71 03 6B 1D 14"},
        {"Rs528ChunkParity", rs528, Bytes(518, 0), "00 00 00 00 00 00 00 00 00 00"},
        {"CalBootRomEcc", bootRom, Bytes(2080, 0),
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"CalBootRomEcc", bootRom, Bytes(2080, 0xFF),
         "FC 87 5C 7F 5D A4 ED 53 9F 01 99 E8 14 12 E8 CF D7 1B 5D 58 12 3E F8 C1 6F 6C BE 08 C4 ED"},
        {"CalBootRomEcc", bootRom, Only(2080, 2079, 0x80),
         "82 EE 77 97 CF 6D C8 54 4C 7D 37 CF D4 0F 47 56 FC E6 FD 5F 88 D7 6F F6 DA C2 11 FA 52 62"},
        {"CalBootRomEcc", bootRom, Only(2080, 0, 0x01),
         "00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3"},
        {"ECC_Monahans_2_3BByte", atmel, Only(512, 0, 0x01), "AA A9 AB FF FF FF"},
        {"ECC_Monahans_2_3BByte", atmel, Bytes(512, 0), "FF FF FF FF FF FF"},
        {"ECC_Monahans_2_3BByte", atmel, Bytes(512, 0xFF), "FF FF FF FF FF FF"},
        {"Compute256", compute256, Only(256, 1, 0x01), "AA A9 AB"},
        {"Compute256", compute256, Only(256, 255, 0x80), "55 55 57"},
        {"ECC_Hamming_3BYTE x8", motorola(1), Only(512, 0, 0x01), "FF 00 0F"},
        {"ECC_Hamming_3BYTE x16", motorola(2), Only(512, 0, 0x01), "F7 08 0F"},
        {"ECC_Hamming_3BYTE x8", motorola(1), Bytes(512, 0), "00 00 00"},
        {"ECC_Hamming_3BYTE x16", motorola(2), Bytes(512, 0xFF), "00 00 00"},
        {"GenerateECCandCRC_512", lexmark, Bytes(512, 0), "00 68 68 68 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"GenerateECCandCRC_512", lexmark, Only(512, 0, 0x01),
         "00 7A 7A 7A 00 00 FF 0F 00 00 FF 0F 00 00 FF 0F"},
        {"kCrc16Mcrf", mcrf, FromHex("31 32 33 34 35 36 37 38 39"), "6F 91"},
        {"ByteSum32", sum, Bytes(340, 0xFF), "AC 52 01 00"},
        {"ByteSum32", sum, Bytes(680, 0xFF), "58 A5 02 00"},
        {"ByteSum32", sum, gxoHeader, "2C 04 00 00"},
        {"ByteSum32", sum, Bytes(), "00 00 00 00"},
        {"Bch12Parity", bch12, Bytes(518, 0), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"Bch12Parity", bch12, Only(518, 517, 0x01),
         "E4 87 32 56 11 5A 56 78 4A 69 40 A4 C6 E6 D7 E1 20 5E 05 10"},
    };
}

TEST(ReservedAreaCodesTest, EverySetGivesItsVectorsInBothForms) {
    codetest::ExpectVectorsInBothForms(Vectors());
}

// The generators the codes build from their fields and roots are the printed ones.
TEST(ReservedAreaCodesTest, GeneratorsAreThePrintedOnes) {
    // BRCM: x^56 + .. + 1 over GF(2^14) 0x5803, its 31 terms.
    const u32 brcmTerms[] = {56, 55, 53, 52, 51, 48, 47, 43, 41, 40, 37, 36, 35, 33, 26, 25,
                             21, 20, 18, 17, 16, 14, 12, 11, 9,  8,  6,  5,  4,  2,  0};
    // Degree 56 means 57 coefficients, hence eight bytes with x^56 alone in byte 0.
    Bytes brcm(8, 0);
    // The exponent picks byte 7 - e / 8 and bit e % 8: 56 sets bit 0 of byte 0, 55 sets bit 7 of
    // byte 1, and 0 sets bit 0 of byte 7.
    for (u32 e : brcmTerms)
        brcm[7 - e / 8] |= u8(1u << (e % 8));
    ASSERT_TRUE(BrcmBchCode().Valid());
    EXPECT_EQ(Hex(BrcmBchCode().GeneratorBytes()), Hex(brcm));
    // RBA4BCM: bch_ecc's t 4 generator, x^52 + 0x4523043AB86AB.
    EXPECT_EQ(Hex(Rba4BcmBchCode().GeneratorBytes()), Hex(BchEccCode(4)->GeneratorBytes()));
    // The leading 0x14 is the x^52 term (bit 4 of the first byte) joined with the top digit 4 of
    // the remainder.
    EXPECT_EQ(Hex(Rba4BcmBchCode().GeneratorBytes()), "14 52 30 43 AB 86 AB");
    // The 528-byte chunk code: RS(520,512)'s field and generator.
    ASSERT_TRUE(Rs528Code().Valid());
    EXPECT_EQ(Rs528Code().Generator(), Rs520Code().Generator());
    // 0x409 is x^10 + x^3 + 1, so symbols have 10 bits and the ten parity bytes have room for
    // eight of them.
    EXPECT_EQ(Rs528Code().Field().Polynomial(), 0x409u);
    // The boot ROM's and the MP BBT's codes.
    EXPECT_EQ(BootRomBchCode().Degree(), 240u);
    EXPECT_EQ(BootRomBchCode().ParityBytes(), 30u);
    // Degree 156 puts the leading term in bit 4 of the first byte. Dropping it and shifting the
    // rest left by four bits gives E4 87 32 .. 05 10, the parity expected for a last message byte
    // of 0x01: the parity is left-aligned in its 20 bytes, with four zero bits at the end.
    EXPECT_EQ(Hex(BchEccCode(12)->GeneratorBytes()),
              "1E 48 73 25 61 15 A5 67 84 A6 94 0A 4C 6E 6D 7E 12 05 E0 51");
    // The single byte 0x01 leaves x^156 mod g, 0x80 does not.
    Bytes one(518, 0), parity(20);
    one[517] = 0x80;
    Bch12Parity(one.data(), parity.data());
    EXPECT_NE(Hex(parity), "E4 87 32 56 11 5A 56 78 4A 69 40 A4 C6 E6 D7 E1 20 5E 05 10");
}

// Every message byte is a symbol of its own: exchanging two different neighbours changes
// the parity, and so does any one of the spare bytes the chunk code covers.
TEST(ReservedAreaCodesTest, ChunkCodeCoversEveryByteInItsPlace) {
    Bytes data(512), spare(16, 0xFF);
    // Neighbours must differ for the exchange to change anything: bytes 0 and 1 are 1 and 38.
    for (size_t i = 0; i < 512; ++i)
        data[i] = u8(i * 37 + 1);
    Rs528ChunkParity(data.data(), spare.data());
    const Bytes base(spare.begin() + 6, spare.end());
    std::swap(data[0], data[1]);
    Rs528ChunkParity(data.data(), spare.data());
    EXPECT_NE(Hex(Bytes(spare.begin() + 6, spare.end())), Hex(base));
    // Restores the data, so that in the loop below the changed spare byte is the only difference
    // from the base message.
    std::swap(data[0], data[1]);
    for (size_t s = 0; s < 6; ++s) {
        // A fresh spare area each time keeps one round's change out of the next; its other covered
        // bytes match the 0xFF used for the base.
        Bytes changed(16, 0xFF);
        changed[s] = 0xFE;
        Rs528ChunkParity(data.data(), changed.data());
        EXPECT_NE(Hex(Bytes(changed.begin() + 6, changed.end())), Hex(base)) << "spare byte " << s;
        EXPECT_EQ(changed[s], 0xFE);
    }
}

// The page entry codes each sector with the nine free bytes of its chunk and writes
// exactly the parity bytes; a page it cannot lay out is refused whole.
TEST(ReservedAreaCodesTest, BrcmPageEntryWritesOnlyTheChunksParity) {
    // Four sectors need only 64 spare bytes; the other 64 are there to show that they stay
    // untouched.
    Bytes page(2048 + 128);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = u8(i * 131 + 7);
    for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
        Bytes out = page;
        ASSERT_TRUE(BrcmPageParity(out.data(), 2048, out.data() + 2048, 128, form));
        for (size_t i = 0; i < page.size(); ++i) {
            // Wraps to a huge value for main bytes, so the condition below must also test i >=
            // 2048.
            const size_t spare = i - 2048;
            // Parity sits at bytes 9-15 of each 16-byte chunk: spare bytes 9-15, 25-31, 41-47 and
            // 57-63.
            const bool parity = i >= 2048 && spare < 64 && spare % 16 >= 9;
            if (!parity) {
                ASSERT_EQ(out[i], page[i]) << "byte " << i;
            }
        }
        for (size_t s = 0; s < 4; ++s) {
            // Rebuilds the sector message, 512 main bytes plus nine free bytes, from the untouched
            // page and codes it with the single-sector function, so the page entry is checked for
            // picking the right bytes.
            Bytes msg(521);
            std::copy_n(page.begin() + long(512 * s), 512, msg.begin());
            std::copy_n(page.begin() + long(2048 + 16 * s), 9, msg.begin() + 512);
            Bytes expected(7);
            nand_calculate_ecc_BRCM(msg.data(), expected.data());
            EXPECT_EQ(
                Hex(Bytes(out.begin() + long(2048 + 16 * s + 9), out.begin() + long(2048 + 16 * s + 16))),
                Hex(expected))
                << "sector " << s;
        }
    }
    // The filler page: zero sectors, free bytes 0xFF.
    Bytes blank(2048 + 128, 0xFF);
    // Each chunk then has the same message as the zeros-plus-nine-FF vector, so all four must give
    // its parity.
    std::fill(blank.begin(), blank.begin() + 2048, 0);
    ASSERT_TRUE(BrcmPageParity(blank.data(), 2048, blank.data() + 2048, 128));
    for (size_t s = 0; s < 4; ++s)
        EXPECT_EQ(
            Hex(Bytes(blank.begin() + long(2048 + 16 * s + 9), blank.begin() + long(2048 + 16 * s + 16))),
            "EE 94 23 4B A3 78 19");
    // Refused: a partial last sector, a spare area short of 16 bytes a sector.
    struct Refusal {
        // With 16 bytes a sector, 2048 needs 64 spare bytes, 512 needs 16 and 4096 needs 128, so
        // the last three cases fall short; the first three are not multiples of 512.
        u32 mainBytes, spareBytes;
    } refusals[] = {{2047, 128}, {2000, 128}, {2049, 128}, {2048, 63}, {512, 15}, {4096, 63}};
    for (const Refusal& r : refusals) {
        Bytes out = page;
        // Enlarged so that main and spare ranges of the 4096-byte case still lie inside the
        // buffer.
        out.resize(4096 + 128, 0x3C);
        const Bytes before = out;
        EXPECT_FALSE(BrcmPageParity(out.data(), r.mainBytes, out.data() + r.mainBytes, r.spareBytes))
            << r.mainBytes << " + " << r.spareBytes;
        EXPECT_EQ(out, before);
    }
    // The smallest layout accepted: one sector with exactly 16 spare bytes.
    EXPECT_TRUE(BrcmPageParity(page.data(), 512, page.data() + 512, 16));
    // The sizes are those just accepted, so the null main pointer alone must cause the refusal.
    EXPECT_FALSE(BrcmPageParity(nullptr, 512, page.data(), 16));
}

} // namespace
