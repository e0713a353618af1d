// The NFC table pages' codes: the two Hamming codes at known values (the template's
// signature among them), and the GF(2^9) chunk code at the two descriptors' known parity,
// in both forms, with what each copy of the last symbol reads and what a chunk's parity
// depends on; calc_spare packing the encoder's own symbols the same way.
#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        out.push_back(u8(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

TEST(NfcHammingTest, KnownCodes) {
    struct Case {
        Bytes data;
        u32 code;
    };
    const Case threeByte[] = {{{'a', 'b', 'c'}, 0x00C3}, {{0, 0, 0}, 0x03FF}, {{'B', 'b', 't'}, 0x01AA}};
    for (const Case& c : threeByte)
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(make_ecc_3byte(c.data.data(), form), c.code)
                << std::string(c.data.begin(), c.data.end());

    Bytes zero(512, 0x00), ones(512, 0xFF), bit0(512, 0x00);
    bit0[0] = 0x01;
    for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
        EXPECT_EQ(make_ecc_512byte(zero.data(), form), 0xFFFFFFu);
        EXPECT_EQ(make_ecc_512byte(ones.data(), form), 0xFFFFFFu);
        // The flipped bit clears one bit of every pair: the even-numbered ones.
        EXPECT_EQ(make_ecc_512byte(bit0.data(), form), 0xAAAAAAu);
    }
}

TEST(NfcHammingTest, ParityCodeGivesTheBitsAndTheirParity) {
    int bits[9];
    parity_code(char(0xA1), bits);
    EXPECT_EQ(std::vector<int>(bits, bits + 9), (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 1, 1}));
    parity_code(char(0x03), bits);
    EXPECT_EQ(bits[8], 0);
}

// A table chunk: 512 bytes of 0xFF, the descriptor, 0xFF up to the parity.
Bytes Chunk(const char* signature) {
    Bytes c(528, 0xFF);
    std::memcpy(c.data() + 512, signature, 4);
    c[516] = 0x01;
    return c;
}

TEST(NfcChunkCodeTest, DescriptorChunksGiveTheKnownParity) {
    const struct {
        const char* signature;
        const char* parity;
    } cases[] = {{"Bbt0", "C8 7C A1 AC F5 D9 62 B7 EB"}, {"1tbB", "C8 2B 8B C6 30 9A EB 9B 35"}};
    for (const auto& c : cases) {
        const Bytes chunk = Chunk(c.signature);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            for (bool full : {false, true}) {
                Bytes out(9, 0xEE);
                NfcChunkParity(chunk.data(), out.data(), full, form);
                EXPECT_EQ(out, Hex(c.parity)) << c.signature << " form " << form << " full " << full;
            }
        Bytes imx25(9), imx35(9);
        ComputeNFC_ECC_IMX25(chunk.data(), imx25.data(), 0);
        ComputeNFC_ECC_IMX35(chunk.data(), imx35.data(), 0);
        EXPECT_EQ(imx25, Hex(c.parity));
        EXPECT_EQ(imx35, Hex(c.parity));
    }
}

// IMX25 never reads chunk byte 519; IMX35 reads its bits 0-5 only. A chunk's parity
// depends on its own bytes: the page around it does not count.
TEST(NfcChunkCodeTest, EachCopyReadsOnlyItsBytes) {
    Bytes page(2112, 0xFF);
    std::memcpy(page.data() + 528 + 512, "Bbt0\x01", 5);
    const Bytes want = Hex("C8 7C A1 AC F5 D9 62 B7 EB");
    page[528 + 519] = 0xC0; // bits 6-7 set, 0-5 clear
    page[0] = page[527] = page[1056] = 0x00;
    Bytes a(9), b(9);
    ComputeNFC_ECC_IMX25(page.data(), a.data(), 528);
    ComputeNFC_ECC_IMX35(page.data(), b.data(), 528);
    EXPECT_EQ(a, want);
    EXPECT_NE(b, want);
    page[528 + 519] = 0x3F; // bits 0-5 set: as 0xFF for IMX35
    ComputeNFC_ECC_IMX35(page.data(), b.data(), 528);
    EXPECT_EQ(b, want);
    // A single flipped covered bit changes the parity.
    page[528 + 100] = 0xFE;
    ComputeNFC_ECC_IMX25(page.data(), a.data(), 528);
    EXPECT_NE(a, want);
}

TEST(NfcChunkCodeTest, CalcSparePacksTheEncodersSymbols) {
    const ReedSolomonCode& rs = NfcRs9Code();
    ASSERT_TRUE(rs.Valid());
    // The generator the code is specified by, from x^0 up.
    const BinaryGaloisField& f = rs.Field();
    const u32 logs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(rs.Generator()[i], f.AlphaFromIndex(logs[i])) << "g" << i;
    EXPECT_EQ(rs.Generator()[8], 1u);

    std::vector<u32> symbols(462);
    for (u32 k = 0; k < 462; ++k)
        symbols[k] = (k * 97 + 13) & 0x1FF;
    u32 checks[8];
    rs.EncodeSymbols(symbols.data(), 462, checks);
    u32 parity[8]; // p0 .. p7
    for (u32 k = 0; k < 8; ++k)
        parity[k] = checks[7 - k];
    Bytes out(528, 0x5A);
    calc_spare(4, parity, out.data());
    Bytes packed(9);
    rs.Pack(checks, packed.data());
    for (u32 q = 0; q < 9; ++q)
        EXPECT_EQ(out[519 + q], u8(~packed[q])) << q;
    EXPECT_EQ(out[518], 0x5A);
    // p7's bit 0 is the stream's first bit: byte 0 bit 0, complemented.
    EXPECT_EQ((out[519] & 1u) ^ 1u, checks[0] & 1u);
}

} // namespace
