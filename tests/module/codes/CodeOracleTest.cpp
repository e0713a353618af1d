// The Reed-Solomon sets against an independent encoder: Debian's libfec (Phil Karn's
// codec), given the sets' fields and roots, on random data after the sets' byte-to-symbol
// mapping, its check symbols (parity[0] the highest coefficient) packed as the sets pack
// theirs. Native build only; without the library the test is left out.
#ifdef GANGNAND_HAVE_LIBFEC

#include "badblock/codes/CodeSets.h"
#include "badblock/codes/ReservedAreaCodes.h"

extern "C" {
#include <fec.h>
}

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

struct Libfec {
    void* rs;
    Libfec(int fcr, int prim, int roots, int data)
        : rs(init_rs_int(10, 0x409, fcr, prim, roots, 1023 - data - roots)) {}
    ~Libfec() {
        if (rs)
            free_rs_int(rs);
    }
    std::vector<unsigned> Parity(std::vector<unsigned> symbols, int roots) const {
        std::vector<unsigned> parity(roots);
        encode_rs_int(rs, symbols.data(), parity.data());
        return parity;
    }
};

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes d(n);
    for (u8& b : d)
        b = u8(rng());
    return d;
}

void PutBit(Bytes& out, size_t pos, bool msbFirst) {
    out[pos / 8] |= u8(1u << (msbFirst ? 7 - pos % 8 : pos % 8));
}

TEST(CodeOracleTest, PantechSectorCodeIsLibfecsRs) {
    const Libfec fec(0, 1, 6, 520);
    ASSERT_NE(fec.rs, nullptr);
    std::mt19937 rng(31u);
    for (int round = 0; round < 20; ++round) {
        const Bytes d = Random(rng, 520);
        std::vector<unsigned> symbols;
        for (u8 b : d) {
            unsigned s = 0;
            for (int k = 0; k < 8; ++k)
                s |= ((b >> k) & 1u) << (9 - k); // byte bit 0 to symbol bit 9
            symbols.push_back(s);
        }
        const std::vector<unsigned> parity = fec.Parity(symbols, 6);
        Bytes expected(8, 0);
        size_t pos = 4; // four zero bits first
        for (int k = 0; k < 6; ++k)
            for (int b = 0; b < 10; ++b, ++pos)
                if ((parity[k] >> b) & 1)
                    PutBit(expected, pos, true);
        Bytes out(8);
        shm_gen_ecc520(d.data(), out.data());
        EXPECT_EQ(out, expected) << "round " << round;
    }
}

TEST(CodeOracleTest, TableSectorCodeIsLibfecsRs) {
    const Libfec fec(1, 1, 8, 512);
    ASSERT_NE(fec.rs, nullptr);
    std::mt19937 rng(32u);
    for (int round = 0; round < 20; ++round) {
        const Bytes d = Random(rng, 512);
        const std::vector<unsigned> parity = fec.Parity(std::vector<unsigned>(d.begin(), d.end()), 8);
        Bytes expected(10, 0);
        size_t pos = 0;
        for (int k = 7; k >= 0; --k) // w0, the x^0 coefficient, is libfec's last
            for (int b = 0; b < 10; ++b, ++pos)
                if ((parity[k] >> b) & 1)
                    PutBit(expected, pos, false);
        Bytes out(10);
        Rs520Checks(d.data(), out.data());
        EXPECT_EQ(out, expected) << "round " << round;
    }
}

// Other roots: a first root of 3 and a root step of 7, ten check symbols.
TEST(CodeOracleTest, CoreWithOtherRootsIsLibfecsRs) {
    const Libfec fec(3, 7, 10, 300);
    ASSERT_NE(fec.rs, nullptr);
    const ReedSolomonCode code(
        RsParams{10, 0x409, 3, 7, 10, 300, false, 0, false, false, 0, BIT_ORDER_MSB_FIRST});
    ASSERT_TRUE(code.Valid());
    std::mt19937 rng(33u);
    for (int round = 0; round < 10; ++round) {
        std::vector<u32> symbols(300);
        for (u32& s : symbols)
            s = rng() % 1024;
        const std::vector<unsigned> parity =
            fec.Parity(std::vector<unsigned>(symbols.begin(), symbols.end()), 10);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            std::vector<u32> checks(10);
            code.EncodeSymbols(symbols.data(), 300, checks.data(), form);
            EXPECT_EQ(std::vector<unsigned>(checks.begin(), checks.end()), parity) << "form " << form;
        }
    }
}

// The NFC chunk code: 519 complemented bytes as 462 9-bit symbols bit 0 first (the last of
// 3 bits), GF(2^9) 0x211, roots alpha^1 .. alpha^8, libfec's parity[0] (p7) first into the
// 72-bit stream, each symbol bit 0 first, every byte complemented.
TEST(CodeOracleTest, NfcChunkCodeIsLibfecsRs) {
    void* rs = init_rs_int(9, 0x211, 1, 1, 8, 511 - 462 - 8);
    ASSERT_NE(rs, nullptr);
    std::mt19937 rng(34u);
    for (int round = 0; round < 20; ++round) {
        const Bytes chunk = Random(rng, 528);
        std::vector<unsigned> symbols(462, 0);
        for (size_t bit = 0; bit < 519 * 8; ++bit)
            if (((~chunk[bit / 8]) >> (bit % 8)) & 1)
                symbols[bit / 9] |= 1u << (bit % 9);
        std::vector<unsigned> parity(8);
        encode_rs_int(rs, symbols.data(), parity.data());
        Bytes expected(9, 0);
        size_t pos = 0;
        for (int k = 0; k < 8; ++k)
            for (int b = 0; b < 9; ++b, ++pos)
                if ((parity[k] >> b) & 1)
                    PutBit(expected, pos, false);
        for (u8& v : expected)
            v = u8(~v);
        Bytes out(9);
        ComputeNFC_ECC_IMX25(chunk.data(), out.data(), 0);
        EXPECT_EQ(out, expected) << "round " << round;
    }
    free_rs_int(rs);
}

// The 528-byte chunk code: 518 symbols, the data and spare bytes 0-5 pairwise high byte
// first; libfec's parity[0] (p7) first, each symbol most significant bit first, into five
// 16-bit words stored low byte first.
TEST(CodeOracleTest, Rs528ChunkCodeIsLibfecsRs) {
    void* rs = init_rs_int(10, 0x409, 1, 1, 8, 1023 - 526);
    ASSERT_NE(rs, nullptr);
    std::mt19937 rng(35u);
    for (int round = 0; round < 20; ++round) {
        const Bytes chunk = Random(rng, 528);
        std::vector<unsigned> symbols(518);
        for (size_t i = 0; i < 518; ++i)
            symbols[i] = chunk[i ^ 1];
        std::vector<unsigned> parity(8);
        encode_rs_int(rs, symbols.data(), parity.data());
        Bytes stream(10, 0);
        size_t pos = 0;
        for (int k = 0; k < 8; ++k)
            for (int b = 9; b >= 0; --b, ++pos)
                if ((parity[size_t(k)] >> b) & 1)
                    PutBit(stream, pos, true);
        Bytes expected(10);
        for (size_t j = 0; j < 10; j += 2) {
            expected[j] = stream[j + 1];
            expected[j + 1] = stream[j];
        }
        Bytes spare(chunk.begin() + 512, chunk.end());
        Rs528ChunkParity(chunk.data(), spare.data());
        EXPECT_EQ(Bytes(spare.begin() + 6, spare.end()), expected) << "round " << round;
        EXPECT_EQ(Bytes(spare.begin(), spare.begin() + 6), Bytes(chunk.begin() + 512, chunk.begin() + 518));
    }
    free_rs_int(rs);
}

} // namespace

#endif
