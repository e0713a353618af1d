// The named check-code sets against references written here from the codes' mathematical
// definitions (GF(2) polynomial division, GF(2^m) long division, parity equations,
// bit-serial CRC registers), never from the library: random data of the lengths each set
// allows, and the generic parameters later sets will use.
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/codes/MbbsCodes.h"
#include "badblock/codes/ReservedAreaCodes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
using Bits = std::vector<u8>; // one entry per bit

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (u8 v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes d(n);
    // Dense random bytes, and now and then a sparse buffer where single bits decide.
    const bool sparse = rng() % 4 == 0;
    for (u8& b : d)
        b = sparse ? (rng() % 29 == 0 ? u8(1u << (rng() % 8)) : 0) : u8(rng());
    return d;
}

// ---- GF(2^m), by shift and reduce ---------------------------------------------------------

struct Gf {
    u32 m, poly;
    u32 Mul(u32 a, u32 b) const {
        u32 r = 0;
        for (; b; b >>= 1) {
            if (b & 1)
                r ^= a;
            a <<= 1;
            if (a >> m)
                a ^= poly;
        }
        return r;
    }
    u32 Pow(u64 e) const {
        u32 r = 1;
        for (u64 i = 0; i < e % ((1u << m) - 1); ++i)
            r = Mul(r, 2);
        return r;
    }
};

// ---- BCH from the definition ----------------------------------------------------------------

// GF(2) polynomial, coefficient of x^i at index i.
using Poly = std::vector<u8>;

Poly Times(const Poly& a, const Poly& b) {
    Poly r(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            r[i + j] ^= a[i] & b[j];
    return r;
}

// The minimal polynomial of beta: the product of (x - beta^(2^j)) over its conjugates.
Poly MinimalPolynomial(const Gf& f, u32 beta) {
    std::vector<u32> p = {1};
    u32 c = beta;
    do {
        std::vector<u32> q(p.size() + 1, 0);
        for (size_t k = 0; k < p.size(); ++k) {
            q[k + 1] ^= p[k];
            q[k] ^= f.Mul(p[k], c);
        }
        p = q;
        c = f.Mul(c, c);
    } while (c != beta);
    Poly r;
    for (u32 v : p) {
        EXPECT_LE(v, 1u);
        r.push_back(u8(v));
    }
    return r;
}

// The least common multiple of the minimal polynomials of alpha^1 .. alpha^(2t).
Poly BchGenerator(const Gf& f, u32 t) {
    std::vector<Poly> factors;
    for (u32 i = 1; i <= 2 * t; ++i) {
        const Poly mp = MinimalPolynomial(f, f.Pow(i));
        bool seen = false;
        for (const Poly& q : factors)
            seen = seen || q == mp;
        if (!seen)
            factors.push_back(mp);
    }
    Poly g = {1};
    for (const Poly& q : factors)
        g = Times(g, q);
    return g;
}

// The remainder of M(x) x^deg divided by g(x), message bits highest coefficient first;
// the result holds the coefficient of x^i at index i.
Poly Remainder(const Bits& message, const Poly& g) {
    const size_t deg = g.size() - 1;
    Bits work(message);
    work.resize(message.size() + deg, 0);
    for (size_t i = 0; i < message.size(); ++i)
        if (work[i])
            for (size_t j = 0; j <= deg; ++j)
                work[i + j] ^= g[deg - j];
    Poly r(deg);
    for (size_t e = 0; e < deg; ++e)
        r[e] = work[work.size() - 1 - e];
    return r;
}

Bits MsbFirst(const Bytes& d) {
    Bits b;
    for (u8 v : d)
        for (int k = 7; k >= 0; --k)
            b.push_back((v >> k) & 1);
    return b;
}

Bits LsbFirst(const Bytes& d) {
    Bits b;
    for (u8 v : d)
        for (int k = 0; k < 8; ++k)
            b.push_back((v >> k) & 1);
    return b;
}

// A bit stream into bytes, zeros after its end.
Bytes Pack(const Bits& stream, bool msbFirst) {
    Bytes out((stream.size() + 7) / 8, 0);
    for (size_t i = 0; i < stream.size(); ++i)
        if (stream[i])
            out[i / 8] |= u8(1u << (msbFirst ? 7 - i % 8 : i % 8));
    return out;
}

// The remainder from x^(deg-1) down.
Bits HighFirst(const Poly& r) {
    return Bits(r.rbegin(), r.rend());
}

Poly FromBytes(const char* hexHighFirst) {
    Bytes b;
    unsigned v;
    int n;
    while (std::sscanf(hexHighFirst, " %2x%n", &v, &n) == 1) {
        b.push_back(u8(v));
        hexHighFirst += n;
    }
    Poly g;
    for (size_t i = b.size(); i-- > 0;)
        for (int k = 0; k < 8; ++k)
            g.push_back((b[i] >> k) & 1);
    while (!g.back())
        g.pop_back();
    return g;
}

const Gf kGf13 = {13, 0x201B};
const Gf kGf14 = {14, 0x4443};

TEST(CodeReferenceTest, ReferenceGeneratorsAreThePrintedOnes) {
    EXPECT_EQ(BchGenerator(kGf13, 8), FromBytes("01 15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23"));
    EXPECT_EQ(BchGenerator(kGf14, 12),
              FromBytes("01 20 BB A5 49 56 6B A2 30 04 BF 34 5D 7A DC 79 EA E3 33 0C 56 0D"));
    // Where nothing is printed (t 4 and 12 over GF(2^13)) the library builds the same.
    for (u32 t : {4u, 8u, 12u}) {
        const Bytes lib = BchEccCode(t)->GeneratorBytes();
        Poly fromLib;
        for (size_t i = lib.size(); i-- > 0;)
            for (int k = 0; k < 8; ++k)
                fromLib.push_back((lib[i] >> k) & 1);
        while (!fromLib.back())
            fromLib.pop_back();
        EXPECT_EQ(fromLib, BchGenerator(kGf13, t)) << "t " << t;
    }
    EXPECT_EQ(BchGenerator(kGf13, 4).size(), 53u);
}

TEST(CodeReferenceTest, BchEccMatchesPolynomialDivision) {
    std::mt19937 rng(1u);
    for (u32 t : {4u, 8u, 12u}) {
        const Poly g = BchGenerator(kGf13, t);
        const int parity = int((13 * t + 7) / 8);
        for (int round = 0; round < 3; ++round) {
            const Bytes d = Random(rng, 512);
            Bytes expected = Pack(HighFirst(Remainder(MsbFirst(d), g)), true); // pad bits trail
            for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
                Bytes out(parity);
                ASSERT_EQ(bch_ecc(d.data(), 512, out.data(), parity, int(t), form), 0);
                EXPECT_EQ(Hex(out), Hex(expected)) << "t " << t << " form " << form;
            }
        }
    }
}

// The MBBS table chunk code over its own field: g from the roots, random chunks by division.
TEST(CodeReferenceTest, Bch4M13MatchesPolynomialDivision) {
    const Gf field = {13, 0x2E91};
    const Poly g = BchGenerator(field, 4);
    EXPECT_EQ(g, FromBytes("13 81 A1 0B DA 2D 8F"));
    std::mt19937 rng(7u);
    for (int round = 0; round < 4; ++round) {
        const Bytes d = Random(rng, 512);
        Bytes expected = Pack(HighFirst(Remainder(MsbFirst(d), g)), true);
        expected.push_back(0);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(8, 0xEE);
            ASSERT_EQ(BCH_4bits_m13(d.data(), out.data(), 512, 8, form), 0);
            EXPECT_EQ(Hex(out), Hex(expected)) << "form " << form;
        }
    }
}

// The BTSS entries are bch_ecc's t 8 code.
TEST(CodeReferenceTest, BchComputeChecksMatchesPolynomialDivision) {
    std::mt19937 rng(2u);
    const Poly g = BchGenerator(kGf13, 8);
    codeparams code;
    decparams dec;
    initialize_BCH(&code, &dec);
    for (int round = 0; round < 3; ++round) {
        const Bytes d = Random(rng, 512);
        Bytes out(13);
        bch_compute_checks(&code, d.data(), out.data());
        EXPECT_EQ(Hex(out), Hex(Pack(HighFirst(Remainder(MsbFirst(d), g)), true)));
    }
}

// Data and check bytes together are a codeword: a multiple of g(x), whatever the data.
TEST(CodeReferenceTest, BtssChecksCompleteACodeword) {
    std::mt19937 rng(7u);
    const Poly g = BchGenerator(kGf13, 8);
    codeparams code;
    decparams dec;
    initialize_BCH(&code, &dec);
    for (const Bytes& d : {Random(rng, 512), Bytes(512, 0xFF), Bytes(512, 0x00)}) {
        Bytes word(d);
        word.resize(525);
        bch_compute_checks(&code, d.data(), word.data() + 512);
        EXPECT_EQ(Remainder(MsbFirst(word), g), Poly(g.size() - 1, 0));
        word[100] ^= 0x10; // one bit off is no codeword
        EXPECT_NE(Remainder(MsbFirst(word), g), Poly(g.size() - 1, 0));
    }
}

TEST(CodeReferenceTest, Ecc13BMatchesPolynomialDivision) {
    std::mt19937 rng(3u);
    const Poly g = BchGenerator(kGf13, 8);
    for (size_t len : {3u, 5u, 39u, 515u, 1009u}) {
        const Bytes d = Random(rng, len);
        // The scheme's byte swaps, then bit 0 of each byte first.
        Bytes swapped(d);
        for (size_t i = 0; i + 1 < len - 3; i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        std::swap(swapped[len - 3], swapped[len - 1]);
        const Poly r = Remainder(LsbFirst(swapped), g);
        Bytes expected(13, 0);
        for (size_t e = 0; e < 104; ++e)
            expected[e / 8] |= u8(r[e] << (e % 8));
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(13);
            ASSERT_EQ(Ecc_13B_BCH(d.data(), out.data(), int(len), form), 0);
            EXPECT_EQ(Hex(out), Hex(expected)) << "len " << len << " form " << form;
        }
    }
}

TEST(CodeReferenceTest, IGenBchMatchesPolynomialDivision) {
    std::mt19937 rng(4u);
    const Poly g = BchGenerator(kGf14, 12);
    for (int round = 0; round < 2; ++round) {
        const Bytes d = Random(rng, 1033);
        const Bytes expected = Pack(HighFirst(Remainder(LsbFirst(d), g)), false);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(21);
            iGenBch(d.data(), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(expected)) << "form " << form;
        }
    }
}

// The sets' codes at other message lengths, byte and non-byte, through the core.
TEST(CodeReferenceTest, BchCoreMatchesPolynomialDivisionAtAnyLength) {
    std::mt19937 rng(5u);
    struct Case {
        const BchCode* code;
        Gf field;
        u32 t;
        bool lsbIn;
    } cases[] = {{BchEccCode(4), kGf13, 4, false},
                 {BchEccCode(8), kGf13, 8, false},
                 {&Ecc13BCode(), kGf13, 8, true},
                 {&SnsBchCode(), kGf14, 12, true}};
    for (const Case& c : cases) {
        const Poly g = BchGenerator(c.field, c.t);
        for (u32 bits : {1u, 8u, 13u, 37u * 8, 4100u, 8191u - u32(g.size() - 1)}) {
            if (bits + g.size() - 1 > (1u << c.field.m) - 1)
                continue;
            Bytes d = Random(rng, (bits + 7) / 8);
            Bits message = c.lsbIn ? LsbFirst(d) : MsbFirst(d);
            message.resize(bits);
            const Poly r = Remainder(message, g);
            for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
                Bytes out(c.code->ParityBytes());
                c.code->Encode(d.data(), bits, out.data(), form);
                Bytes expected;
                if (c.code == &Ecc13BCode()) {
                    expected.assign(13, 0);
                    for (size_t e = 0; e < 104; ++e)
                        expected[e / 8] |= u8(r[e] << (e % 8));
                } else {
                    expected = Pack(HighFirst(r), !c.lsbIn);
                }
                EXPECT_EQ(Hex(out), Hex(expected)) << "t " << c.t << " bits " << bits << " form " << form;
            }
        }
    }
}

// Parameters no set of the schemes uses yet: another field and polynomial, t 18, the
// extra (x + 1), the remainder from x^0, pad bits in front, a non-byte message.
TEST(CodeReferenceTest, BchCoreGeneralParametersMatchTheDefinition) {
    std::mt19937 rng(6u);
    const Gf f15 = {15, 0x8003};
    Poly g = Times(BchGenerator(f15, 18), Poly{1, 1});
    const u32 deg = u32(g.size() - 1);
    ASSERT_EQ(deg, 15u * 18 + 1);
    const BchCode code(BchParams{15, 0x8003, nullptr, 0, 18, true, 1001, BIT_ORDER_LSB_FIRST, true,
                                 BIT_ORDER_MSB_FIRST, true});
    ASSERT_TRUE(code.Valid());
    ASSERT_EQ(code.Degree(), deg);
    const Bytes d = Random(rng, 126);
    Bits message = LsbFirst(d);
    message.resize(1001);
    const Poly r = Remainder(message, g);
    Bits stream(8 * code.ParityBytes() - deg, 0);    // pad first
    stream.insert(stream.end(), r.begin(), r.end()); // x^0 first
    for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
        Bytes out(code.ParityBytes());
        code.Encode(d.data(), out.data(), form);
        EXPECT_EQ(Hex(out), Hex(Pack(stream, true))) << "form " << form;
    }
    // A given generator is the same code as the one built from t.
    const Bytes given = BchEccCode(8)->GeneratorBytes();
    const BchCode fromGiven(BchParams{13, 0, given.data(), u32(given.size()), 0, false, 4096,
                                      BIT_ORDER_MSB_FIRST, false, BIT_ORDER_MSB_FIRST, false});
    const Bytes s = Random(rng, 512);
    Bytes a(13), b(13);
    fromGiven.Encode(s.data(), a.data());
    BchEccCode(8)->Encode(s.data(), b.data());
    EXPECT_EQ(Hex(a), Hex(b));
    // A message longer than the code is refused when the code is made.
    EXPECT_FALSE(BchCode(BchParams{13, 0, nullptr, 0, 8, false, 8088, BIT_ORDER_MSB_FIRST, false,
                                   BIT_ORDER_MSB_FIRST, false})
                     .Valid());
}

// ---- Reed-Solomon from GF(2^m) long division ------------------------------------------------

const Gf kGf10 = {10, 0x409};

// The remainder of D(x) x^roots divided by the monic g (g[i] the coefficient of x^i),
// D[0] the highest coefficient; the result holds the coefficient of x^i at index i.
std::vector<u32> RsRemainder(const std::vector<u32>& symbols, const std::vector<u32>& g) {
    const size_t roots = g.size() - 1, n = symbols.size() + roots;
    std::vector<u32> c(n, 0);
    for (size_t i = 0; i < symbols.size(); ++i)
        c[n - 1 - i] = symbols[i];
    for (size_t d = n - 1; d >= roots; --d) {
        const u32 q = c[d];
        if (q)
            for (size_t k = 0; k <= roots; ++k)
                c[d - k] ^= kGf10.Mul(q, g[roots - k]);
    }
    return std::vector<u32>(c.begin(), c.begin() + roots);
}

std::vector<u32> Rs520Generator() {
    return {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
}

std::vector<u32> PantechGenerator() {
    // x^5 .. x^0 as the printed powers of alpha, after the leading 1.
    const u32 powers[6] = {966, 303, 603, 308, 976, 15};
    std::vector<u32> g(7);
    g[6] = 1;
    for (u32 k = 0; k < 6; ++k)
        g[5 - k] = kGf10.Pow(powers[k]);
    return g;
}

Bytes PantechReference(const Bytes& d) {
    std::vector<u32> symbols;
    for (u8 b : d) {
        u32 s = 0;
        for (int k = 0; k < 8; ++k)
            s |= ((b >> k) & 1u) << (9 - k); // byte bit 0 is symbol bit 9
        symbols.push_back(s);
    }
    const std::vector<u32> r = RsRemainder(symbols, PantechGenerator());
    Bits stream(4, 0);
    for (int k = 5; k >= 0; --k) // r0 is the coefficient of x^5
        for (int b = 0; b < 10; ++b)
            stream.push_back((r[k] >> b) & 1);
    return Pack(stream, true);
}

Bytes Rs520Reference(const Bytes& d) {
    const std::vector<u32> w = RsRemainder(std::vector<u32>(d.begin(), d.end()), Rs520Generator());
    Bits stream;
    for (int k = 0; k < 8; ++k) // w0 is the coefficient of x^0
        for (int b = 0; b < 10; ++b)
            stream.push_back((w[k] >> b) & 1);
    return Pack(stream, false);
}

TEST(CodeReferenceTest, ReedSolomonSetsMatchLongDivision) {
    std::mt19937 rng(7u);
    for (int round = 0; round < 4; ++round) {
        const Bytes a = Random(rng, 520), b = Random(rng, 512);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(8);
            shm_gen_ecc520(a.data(), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(PantechReference(a))) << "form " << form;
            Bytes out10(10);
            Rs520Checks(b.data(), out10.data(), form);
            EXPECT_EQ(Hex(out10), Hex(Rs520Reference(b))) << "form " << form;
        }
    }
    // Other message lengths through the sets' codes.
    for (size_t len : {1u, 37u, 1017u}) {
        const Bytes d = Random(rng, len);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(8);
            PantechRsCode().Encode(d.data(), u32(len), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(PantechReference(d))) << "len " << len;
            if (len + 8 <= 1023) {
                Bytes out10(10);
                Rs520Code().Encode(d.data(), u32(len), out10.data(), form);
                EXPECT_EQ(Hex(out10), Hex(Rs520Reference(d))) << "len " << len;
            }
        }
    }
}

// ---- reserved-area BCH and Reed-Solomon codes from their definitions --------------------------

// The BRCM sector code: its own field, g from the roots, the message MSB first; the core
// at other lengths too.
TEST(CodeReferenceTest, BrcmSectorCodeMatchesPolynomialDivision) {
    const Gf field = {14, 0x5803};
    const Poly g = BchGenerator(field, 4);
    ASSERT_EQ(g.size(), 57u);
    std::mt19937 rng(41u);
    for (int round = 0; round < 4; ++round) {
        const Bytes d = Random(rng, 521);
        const Bytes expected = Pack(HighFirst(Remainder(MsbFirst(d), g)), true);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(7);
            nand_calculate_ecc_BRCM(d.data(), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(expected)) << "form " << form;
        }
    }
    for (u32 bytes : {1u, 37u, 512u, 2040u}) {
        const Bytes d = Random(rng, bytes);
        const Bytes expected = Pack(HighFirst(Remainder(MsbFirst(d), g)), true);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(7);
            ASSERT_TRUE(BrcmBchCode().Encode(d.data(), bytes * 8, out.data(), form));
            EXPECT_EQ(Hex(out), Hex(expected)) << "bytes " << bytes << " form " << form;
        }
    }
}

// The RBA4BCM sector code: the message and four zero bits, the four pad bits leading.
TEST(CodeReferenceTest, Rba4BcmSectorCodeMatchesPolynomialDivision) {
    const Poly g = BchGenerator(kGf13, 4);
    std::mt19937 rng(42u);
    for (int round = 0; round < 4; ++round) {
        const Bytes d = Random(rng, 521);
        Bits message = MsbFirst(d);
        message.resize(message.size() + 4, 0);
        Bits stream(4, 0);
        const Bits r = HighFirst(Remainder(message, g));
        stream.insert(stream.end(), r.begin(), r.end());
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(7);
            Rba4BcmSectorCode(d.data(), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(Pack(stream, true))) << "form " << form;
        }
    }
}

// The 528-byte chunk code: pairs high byte first as symbols, GF(2^10) long division by
// the printed g, p7 .. p0 most significant bit first into five words stored low byte first.
Bytes Rs528Reference(const Bytes& data, const Bytes& spare) {
    std::vector<u32> symbols;
    for (size_t i = 0; i < 512; i += 2) {
        symbols.push_back(data[i + 1]);
        symbols.push_back(data[i]);
    }
    for (size_t i = 0; i < 6; i += 2) {
        symbols.push_back(spare[i + 1]);
        symbols.push_back(spare[i]);
    }
    const std::vector<u32> p = RsRemainder(symbols, Rs520Generator());
    Bits stream;
    for (int k = 7; k >= 0; --k)
        for (int b = 9; b >= 0; --b)
            stream.push_back((p[size_t(k)] >> b) & 1);
    Bytes out;
    for (size_t j = 0; j < 5; ++j) {
        u32 w = 0;
        for (size_t b = 0; b < 16; ++b)
            w = w << 1 | stream[16 * j + b];
        out.push_back(u8(w));
        out.push_back(u8(w >> 8));
    }
    return out;
}

TEST(CodeReferenceTest, Rs528ChunkParityMatchesLongDivision) {
    std::mt19937 rng(43u);
    for (int round = 0; round < 6; ++round) {
        const Bytes data = Random(rng, 512);
        Bytes spare = Random(rng, 16);
        const Bytes expected = Rs528Reference(data, spare);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Rs528ChunkParity(data.data(), spare.data(), form);
            EXPECT_EQ(Hex(Bytes(spare.begin() + 6, spare.end())), Hex(expected)) << "form " << form;
        }
    }
}

// The boot ROM's block code: GF(2^15) x^15 + x + 1, g the product of the minimal
// polynomials of alpha^1 .. alpha^32, the message bit 0 of each byte first, the remainder
// from x^0 up.
TEST(CodeReferenceTest, BootRomCodeMatchesPolynomialDivision) {
    const Gf field = {15, 0x8003};
    const Poly g = BchGenerator(field, 16);
    ASSERT_EQ(g.size(), 241u);
    u32 terms = 0;
    for (u8 c : g)
        terms += c;
    EXPECT_EQ(terms, 139u);
    EXPECT_EQ(FromBytes(Hex(BootRomBchCode().GeneratorBytes()).c_str()), g);
    std::mt19937 rng(44u);
    for (int round = 0; round < 2; ++round) {
        const Bytes d = Random(rng, 2080);
        const Poly r = Remainder(LsbFirst(d), g);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(30);
            CalBootRomEcc(d.data(), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(Pack(Bits(r.begin(), r.end()), true))) << "form " << form;
        }
    }
}

// The MP BBT sector code: the division of the 518-byte message, and message and parity
// together a multiple of g.
TEST(CodeReferenceTest, Bch12ParityMatchesPolynomialDivisionAndCompletesACodeword) {
    const Poly g = BchGenerator(kGf13, 12);
    ASSERT_EQ(g.size(), 157u);
    std::mt19937 rng(45u);
    for (int round = 0; round < 4; ++round) {
        const Bytes d = Random(rng, 518);
        const Bits r = HighFirst(Remainder(MsbFirst(d), g));
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(20);
            Bch12Parity(d.data(), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(Pack(r, true))) << "form " << form;
            Bits word = MsbFirst(d);
            const Bits parity = MsbFirst(out);
            word.insert(word.end(), parity.begin(), parity.begin() + 156); // without the pad
            EXPECT_EQ(Remainder(word, g), Poly(156, 0));
        }
    }
}

// ---- Hamming codes from their parity equations -------------------------------------------

u32 Parity(u32 v) {
    u32 p = 0;
    for (; v; v >>= 1)
        p ^= v & 1;
    return p;
}

// Parity of the bits of d[i] at the positions in `positions` (a bit mask), over the bytes i
// for which take(i) holds.
template <typename Take> u32 ParityOver(const Bytes& d, u32 positions, Take take) {
    u32 p = 0;
    for (size_t i = 0; i < d.size(); ++i)
        if (take(i))
            p ^= Parity(d[i] & positions);
    return p;
}

// Positions within a byte whose bit k is `value`.
u32 Positions(u32 k, u32 value) {
    u32 mask = 0;
    for (u32 j = 0; j < 8; ++j)
        if (((j >> k) & 1) == value)
            mask |= 1u << j;
    return mask;
}

u32 ToolsReference(const Bytes& d) {
    u8 x = 0;
    for (u8 b : d)
        x ^= b;
    u32 code = 0;
    for (u32 k = 0; k < 7; ++k) {
        if (k >= 2 && d.size() <= 4)
            break;
        u8 clear = 0, set = 0;
        for (size_t i = 0; i < d.size(); ++i)
            ((i >> k) & 1 ? set : clear) ^= d[i];
        code |= Parity(clear) << (2 * k) | Parity(set) << (2 * k + 1);
    }
    const u32 cp[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (u32 n = 0; n < 6; ++n)
        code |= Parity(x & cp[n]) << (16 + n);
    return code;
}

TEST(CodeReferenceTest, ToolsCalculateEccMatchesItsParityEquations) {
    std::mt19937 rng(8u);
    for (size_t len : {1u, 3u, 4u, 5u, 37u, 128u, 255u}) {
        const Bytes d = Random(rng, len);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(tools_calculate_ecc(d.data(), u32(len), form), ToolsReference(d)) << "len " << len;
    }
}

// Over 16-bit words (little- or big-endian): bits 2k/2k+1 over the words whose index has
// bit k clear/set, 16+2k/17+2k over the positions in the word with bit k clear/set.
u32 WordsReference(const Bytes& d, bool bigEndian) {
    const size_t words = d.size() / 2;
    auto word = [&](size_t w) {
        return bigEndian ? u32(d[2 * w]) << 8 | d[2 * w + 1] : u32(d[2 * w + 1]) << 8 | d[2 * w];
    };
    u32 code = 0;
    for (u32 k = 0; k < 8; ++k) {
        u32 clear = 0, set = 0;
        for (size_t w = 0; w < words; ++w)
            ((w >> k) & 1 ? set : clear) ^= Parity(word(w));
        code |= clear << (2 * k) | set << (2 * k + 1);
    }
    for (u32 k = 0; k < 4; ++k) {
        u32 clear = 0, set = 0;
        for (size_t w = 0; w < words; ++w)
            for (u32 p = 0; p < 16; ++p)
                ((p >> k) & 1 ? set : clear) ^= (word(w) >> p) & 1;
        code |= clear << (16 + 2 * k) | set << (17 + 2 * k);
    }
    return code;
}

TEST(CodeReferenceTest, MakeEcc256WordMatchesItsParityEquations) {
    std::mt19937 rng(9u);
    for (int round = 0; round < 6; ++round) {
        const Bytes d = Random(rng, 512);
        const u32 expected = (WordsReference(d, false)) ^ 0xFFFFFF;
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(make_ecc_256word(d.data(), form), expected);
    }
}

TEST(CodeReferenceTest, MxEccMatchesItsParityEquations) {
    std::mt19937 rng(10u);
    for (int round = 0; round < 6; ++round) {
        const Bytes d = Random(rng, 512);
        u32 e = 0;
        for (u32 j = 1; j <= 8; ++j) {
            e |= ParityOver(d, 0xFF, [&](size_t i) { return !((i >> j) & 1); }) << (2 * (j - 1));
            e |= ParityOver(d, 0xFF, [&](size_t i) { return (i >> j) & 1; }) << (2 * j - 1);
        }
        for (u32 j = 0; j < 3; ++j) {
            e |= ParityOver(d, Positions(j, 0), [](size_t) { return true; }) << (16 + 2 * j);
            e |= ParityOver(d, Positions(j, 1), [](size_t) { return true; }) << (17 + 2 * j);
        }
        e |= ParityOver(d, 0xFF, [](size_t i) { return !(i & 1); }) << 22;
        e |= ParityOver(d, 0xFF, [](size_t i) { return i & 1; }) << 23;
        const Bytes three(d.begin(), d.begin() + 3);
        u32 e3 = ParityOver(three, 0xFF, [](size_t i) { return i < 2; }) |
                 ParityOver(three, 0xFF, [](size_t i) { return i == 2; }) << 1;
        for (u32 j = 0; j < 3; ++j) {
            e3 |= ParityOver(three, Positions(j, 0), [](size_t) { return true; }) << (2 + 2 * j);
            e3 |= ParityOver(three, Positions(j, 1), [](size_t) { return true; }) << (3 + 2 * j);
        }
        e3 |= ParityOver(three, 0xFF, [](size_t i) { return i != 1; }) << 8;
        e3 |= ParityOver(three, 0xFF, [](size_t i) { return i == 1; }) << 9;
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            EXPECT_EQ(make_ecc_512byte(d.data(), form), e ^ 0xFFFFFF);
            EXPECT_EQ(make_ecc_3byte(d.data(), form), e3 ^ 0x3FF);
        }
    }
}

TEST(CodeReferenceTest, EffsEccIsTheXorOfTheSetBitsNumbers) {
    std::mt19937 rng(11u);
    for (size_t len : {1u, 37u, 2048u, 2176u}) {
        const Bytes d = Random(rng, len);
        u32 expected = 0;
        for (u32 n = 0; n < 8 * len; ++n)
            if ((d[n / 8] >> (n % 8)) & 1)
                expected ^= n * 65536 + (65535 - n);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(CalculateECC_SpareArea(d.data(), u32(len), form), expected) << "len " << len;
    }
}

// The core over byte-numbered data of any length, and over big-endian words.
TEST(CodeReferenceTest, HammingCoreMatchesTheParityEquationsAtAnyLength) {
    std::mt19937 rng(12u);
    // Line parities of byte-index bits 0-11 at 2m/2m+1, column parities at 24-29.
    HammingPair lines[15];
    for (u8 m = 0; m < 12; ++m)
        lines[m] = HammingPair{u8(3 + m), s8(2 * m), s8(2 * m + 1)};
    for (u8 k = 0; k < 3; ++k)
        lines[12 + k] = HammingPair{k, s8(24 + 2 * k), s8(25 + 2 * k)};
    const HammingPlacement bytes = {lines, 15, 0x5A5A5A5A, 0};
    for (size_t len : {1u, 37u, 512u, 2176u}) {
        const Bytes d = Random(rng, len);
        u32 expected = 0;
        for (u32 m = 0; m < 12; ++m) {
            expected |= ParityOver(d, 0xFF, [&](size_t i) { return !((i >> m) & 1); }) << (2 * m);
            expected |= ParityOver(d, 0xFF, [&](size_t i) { return (i >> m) & 1; }) << (2 * m + 1);
        }
        for (u32 k = 0; k < 3; ++k) {
            expected |= ParityOver(d, Positions(k, 0), [](size_t) { return true; }) << (24 + 2 * k);
            expected |= ParityOver(d, Positions(k, 1), [](size_t) { return true; }) << (25 + 2 * k);
        }
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(HammingCode(bytes, d.data(), u32(len), form), expected ^ 0x5A5A5A5A) << "len " << len;
    }
    // Big-endian words number their bits with n's bit 3 turned round.
    HammingPair words[12];
    for (u8 k = 0; k < 4; ++k)
        words[k] = HammingPair{k, s8(16 + 2 * k), s8(17 + 2 * k)};
    for (u8 k = 0; k < 8; ++k)
        words[4 + k] = HammingPair{u8(4 + k), s8(2 * k), s8(2 * k + 1)};
    for (bool big : {false, true}) {
        const HammingPlacement placement = {words, 12, 0, big ? 8u : 0u};
        for (size_t len : {2u, 38u, 512u}) {
            const Bytes d = Random(rng, len);
            for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
                EXPECT_EQ(HammingCode(placement, d.data(), u32(len), form), WordsReference(d, big))
                    << (big ? "big" : "little") << "-endian, len " << len;
        }
    }
}

// ---- reserved-area Hamming codes from their parity equations -------------------------------

// The six-byte code: 256 words read little-endian from the device's byte stream (width 1)
// or from a buffer of bus words (width 2), each split into its even and odd bits; per plane
// the column parities over its 8 columns, the row parity of each word and the line parities
// over the word indices; the 22 parities of each plane interleaved, E first.
Bytes SixByteReference(const Bytes& d, u8 width) {
    u32 parities[2][22] = {};
    for (u32 plane = 0; plane < 2; ++plane) {
        u32 cp[6] = {}, lp[16] = {};
        for (u32 k = 0; k < 256; ++k) {
            const u32 w = width == 2 ? u32(d[2 * k]) << 8 | d[2 * k + 1] : u32(d[2 * k + 1]) << 8 | d[2 * k];
            u32 row = 0;
            for (u32 c = 0; c < 8; ++c) {
                const u32 bit = (w >> (2 * c + plane)) & 1;
                row ^= bit;
                for (u32 m = 0; m < 3; ++m)
                    cp[2 * m + ((c >> m) & 1)] ^= bit;
            }
            for (u32 m = 0; m < 8; ++m)
                lp[2 * m + ((k >> m) & 1)] ^= row;
        }
        u32* out = parities[plane];
        for (u32 m = 0; m < 3; ++m) {
            out[m] = cp[2 * m];
            out[11 + m] = cp[2 * m + 1];
        }
        for (u32 m = 0; m < 8; ++m) {
            out[3 + m] = lp[2 * m];
            out[14 + m] = lp[2 * m + 1];
        }
    }
    Bits stream;
    for (u32 n = 0; n < 22; ++n) {
        stream.push_back(u8(parities[0][n]));
        stream.push_back(u8(parities[1][n]));
    }
    stream.resize(48, 0);
    return Pack(stream, false);
}

TEST(CodeReferenceTest, SixByteCodeMatchesItsBitPlanes) {
    std::mt19937 rng(40u);
    for (int round = 0; round < 6; ++round) {
        const Bytes d = Random(rng, 512);
        for (u8 width : {u8(1), u8(2)})
            for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
                Bytes out(6);
                ECC_Monahans_6BYTE(d.data(), out.data(), width, form);
                EXPECT_EQ(Hex(out), Hex(SixByteReference(d, width)))
                    << "width " << int(width) << " form " << form;
            }
    }
}

// The AtmelECC half code: line parities of byte-index bits 0-7 and column parities over
// the XOR of the bytes, complemented, the line-parity bytes high first; the six-byte form
// over each half with its pairs exchanged.
Bytes Compute256Reference(const Bytes& d) {
    u32 lp = 0, cp = 0;
    for (u32 m = 0; m < 8; ++m) {
        lp |= ParityOver(d, 0xFF, [&](size_t i) { return !((i >> m) & 1); }) << (2 * m);
        lp |= ParityOver(d, 0xFF, [&](size_t i) { return (i >> m) & 1; }) << (2 * m + 1);
    }
    for (u32 m = 0; m < 3; ++m) {
        cp |= ParityOver(d, Positions(m, 0), [](size_t) { return true; }) << (2 * m);
        cp |= ParityOver(d, Positions(m, 1), [](size_t) { return true; }) << (2 * m + 1);
    }
    return {u8(~(lp >> 8)), u8(~lp), u8(~(cp << 2))};
}

// The Motorola code from the word parities: column parities of the position in the word at
// 16 + 2m / 17 + 2m, line parities of the word index at 2m / 2m + 1 in WordsReference.
Bytes MotorolaReference(const Bytes& d, bool bigEndian) {
    const u32 w = WordsReference(d, bigEndian);
    auto bit = [&](u32 n) { return (w >> n) & 1; };
    Bytes out(3, 0);
    for (u32 m = 0; m < 4; ++m) {
        out[0] |= u8(bit(16 + 2 * m) << m | bit(2 * m) << (4 + m));
        out[1] |= u8(bit(17 + 2 * m) << m | bit(2 * m + 1) << (4 + m));
        out[2] |= u8(bit(2 * (4 + m)) << m | bit(2 * (4 + m) + 1) << (4 + m));
    }
    return out;
}

// The Lexmark word: rp over the message bytes' index bits 0-8, cp over the XOR of all
// bytes, odd ones at bits 0-11, even ones at 16-27; the CRC byte from the register shifted
// right with 0x8408 from 0xFFFF.
u32 LexmarkReference(const Bytes& d) {
    u32 w = 0;
    const u32 cpMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (u32 m = 0; m < 3; ++m) {
        w |= ParityOver(d, cpMasks[2 * m + 1], [](size_t) { return true; }) << m;
        w |= ParityOver(d, cpMasks[2 * m], [](size_t) { return true; }) << (16 + m);
    }
    for (u32 k = 0; k < 9; ++k) {
        w |= ParityOver(d, 0xFF, [&](size_t i) { return (i >> k) & 1; }) << (3 + k);
        w |= ParityOver(d, 0xFF, [&](size_t i) { return !((i >> k) & 1); }) << (19 + k);
    }
    return w;
}

u8 Mcrf4xxLowByte(const Bytes& d) {
    u32 r = 0xFFFF;
    for (u8 b : d)
        for (int k = 0; k < 8; ++k)
            r = ((r ^ (b >> k)) & 1) ? (r >> 1) ^ 0x8408 : r >> 1;
    return u8(r);
}

TEST(CodeReferenceTest, ReservedAreaHammingCodesMatchTheirParityEquations) {
    std::mt19937 rng(46u);
    for (int round = 0; round < 6; ++round) {
        const Bytes d = Random(rng, 512);
        Bytes exchanged(d);
        for (size_t i = 0; i < 512; i += 2)
            std::swap(exchanged[i], exchanged[i + 1]);
        const Bytes lo(exchanged.begin(), exchanged.begin() + 256),
            hi(exchanged.begin() + 256, exchanged.end());
        const Bytes first(d.begin(), d.begin() + 256);
        const u32 lexmark = LexmarkReference(d);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            SCOPED_TRACE("form " + std::to_string(form));
            Bytes c3(3), c6(6);
            Compute256(d.data(), c3.data(), form);
            EXPECT_EQ(Hex(c3), Hex(Compute256Reference(first)));
            ECC_Monahans_2_3BByte(d.data(), c6.data(), form);
            Bytes halves = Compute256Reference(lo);
            const Bytes second = Compute256Reference(hi);
            halves.insert(halves.end(), second.begin(), second.end());
            EXPECT_EQ(Hex(c6), Hex(halves));
            for (u8 width : {u8(1), u8(2)}) {
                ECC_Hamming_3BYTE(d.data(), c3.data(), width, form);
                EXPECT_EQ(Hex(c3), Hex(MotorolaReference(d, width == 2))) << "width " << int(width);
            }
            u32 w = 0;
            u8 crc = 0;
            GenerateECCandCRC_512(d.data(), &w, &crc, form);
            EXPECT_EQ(w, lexmark);
            EXPECT_EQ(crc, Mcrf4xxLowByte(d));
        }
    }
}

// ---- CRCs from their bit-serial registers ------------------------------------------------

// MSB first, unreflected.
u32 CrcMsbFirst(const Bytes& d, size_t len, u32 width, u32 poly, u32 init) {
    const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    u32 r = init;
    for (size_t i = 0; i < len; ++i)
        for (int k = 7; k >= 0; --k) {
            const u32 fb = ((r >> (width - 1)) ^ (d[i] >> k)) & 1;
            r = (r << 1) & mask;
            if (fb)
                r ^= poly;
        }
    return r;
}

TEST(CodeReferenceTest, CrcSetsMatchTheirRegisters) {
    std::mt19937 rng(13u);
    for (size_t len : {1u, 4u, 37u, 2020u, 2040u, 2176u}) {
        const Bytes d = Random(rng, len);
        // The EFFS register: starts at 1, bit 0 first, shifted right.
        u32 effs = 1;
        for (u8 b : d)
            for (int k = 0; k < 8; ++k)
                effs = (effs & 1) != u32((b >> k) & 1) ? (effs >> 1) ^ 0x84088000u : effs >> 1;
        const u32 crc16 = CrcMsbFirst(d, len, 16, 0x8005, 0x4F4E);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            EXPECT_EQ(CalculateECC_Page63_CRC32(d.data(), u32(len), form), effs) << "len " << len;
            EXPECT_EQ(BtssCrc16(d.data(), u32(len), form), crc16) << "len " << len;
            if (len >= 4) {
                // CRC-32/BZIP2 of all but the last four bytes, XOR those read big-endian.
                const u32 tail =
                    u32(d[len - 4]) << 24 | u32(d[len - 3]) << 16 | u32(d[len - 2]) << 8 | d[len - 1];
                const u32 bzip2 = CrcMsbFirst(d, len - 4, 32, 0x04C11DB7, 0xFFFFFFFF) ^ 0xFFFFFFFF;
                EXPECT_EQ(calc_crc(d.data(), u32(len), form), bzip2 ^ tail) << "len " << len;
            }
        }
    }
}

// Reflected and odd-width CRCs through the generic core, against the register model.
TEST(CodeReferenceTest, CrcCoreMatchesTheRegisterForAnyParameters) {
    std::mt19937 rng(14u);
    for (int round = 0; round < 60; ++round) {
        const u32 width = 1 + rng() % 32;
        const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        const CrcParams p = {width,          u32(rng()) & mask, u32(rng()) & mask,
                             rng() % 2 == 0, rng() % 2 == 0,    u32(rng()) & mask,
                             false};
        const Bytes d = Random(rng, 1 + rng() % 300);
        u32 r = p.init;
        for (u8 b : d)
            for (int k = 0; k < 8; ++k) {
                const u32 bit = p.reflectIn ? (b >> k) & 1 : (b >> (7 - k)) & 1;
                const u32 fb = ((r >> (width - 1)) ^ bit) & 1;
                r = (r << 1) & mask;
                if (fb)
                    r ^= p.polynomial;
            }
        if (p.reflectOut) {
            u32 v = 0;
            for (u32 k = 0; k < width; ++k)
                v |= ((r >> k) & 1) << (width - 1 - k);
            r = v;
        }
        r ^= p.xorOut;
        const CrcCode crc(p);
        SCOPED_TRACE("width " + std::to_string(width) + (p.reflectIn ? " in-reflected" : "") +
                     (p.reflectOut ? " out-reflected" : ""));
        EXPECT_EQ(crc.Compute(d.data(), u32(d.size())), r);
        EXPECT_EQ(crc.Compute(d.data(), u32(d.size()), CODE_FORM_BIT_SERIAL), r);
    }
}

// ---- the file-system schemes' sets from their own definitions -------------------------------

// The FlashFX sector code as its definition runs: a column-parity table T, c from 0xFF,
// LO and HI from all ones, the odd bytes' indices folded in.
u32 DclReference(const Bytes& d) {
    u8 t[256];
    for (u32 x = 0; x < 256; ++x) {
        t[x] = u8(Parity(x & 0x55) | Parity(x & 0xAA) << 1 | Parity(x & 0x33) << 2 | Parity(x & 0xCC) << 3 |
                  Parity(x & 0x0F) << 4 | Parity(x & 0xF0) << 5 | Parity(x) << 6);
    }
    u32 c = 0xFF, lo = 0xFFFFFFFF, hi = 0xFFFFFFFF;
    for (u32 i = 0; i < d.size(); ++i) {
        c ^= t[d[i]];
        if (t[d[i]] & 0x40) {
            hi ^= i;
            lo ^= ~i;
        }
    }
    u32 e = c & 0x3F;
    for (u32 m = 0; m <= 12; ++m)
        e |= ((lo >> m) & 1) << (6 + 2 * m) | ((hi >> m) & 1) << (7 + 2 * m);
    return e;
}

TEST(CodeReferenceTest, DclEccGenerateMatchesItsTableLoop) {
    std::mt19937 rng(122u);
    for (size_t len : {1u, 37u, 512u, 2176u, 9000u}) {
        const Bytes d = Random(rng, len);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(DclEccGenerate(d.data(), u32(len), form), DclReference(d)) << "len " << len;
    }
}

// The XSR 8-bit layout from its parity terms (bytes as units), uncomplemented: LP00-LP17
// at bits 0-17, CP0-CP5 at bits 18-23.
u32 Xsr8Reference(const Bytes& d, u32 lineBits = 9) {
    u32 code = 0;
    for (u32 m = 0; m < lineBits; ++m) {
        code |= ParityOver(d, 0xFF, [&](size_t i) { return !((i >> m) & 1); }) << (2 * m);
        code |= ParityOver(d, 0xFF, [&](size_t i) { return (i >> m) & 1; }) << (2 * m + 1);
    }
    const u32 cp[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (u32 n = 0; n < 6; ++n)
        code |= ParityOver(d, cp[n], [](size_t) { return true; }) << (18 + n);
    return code;
}

Bytes WordsReversed(const Bytes& d) {
    Bytes r(d);
    for (size_t i = 0; i + 3 < r.size(); i += 4) {
        std::swap(r[i], r[i + 3]);
        std::swap(r[i + 1], r[i + 2]);
    }
    return r;
}

u32 Rotate24Right4(u32 t) {
    return ((t >> 4) | (t << 20)) & 0xFFFFFF;
}

u32 Low3(const Bytes& b) {
    return u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16;
}

TEST(CodeReferenceTest, XsrFormsMatchTheirParityTerms) {
    std::mt19937 rng(111u);
    for (int round = 0; round < 6; ++round) {
        const Bytes d = Random(rng, 512);
        const Bytes r = WordsReversed(d);
        u32 ones = 0;
        for (u8 b : d)
            ones += Parity(b);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes e(4, 0xEE);
            ECC_GenM(e.data(), d.data(), 8, form);
            EXPECT_EQ(Low3(e), Xsr8Reference(r) ^ 0xFFFFFF);
            for (u8 width : {u8(16), u8(0)}) {
                ECC_GenM(e.data(), d.data(), width, form);
                EXPECT_EQ(Low3(e), WordsReference(r, false) ^ 0xFFFFFF) << "width " << int(width);
            }
            XsrAdiEcc(d.data(), e.data(), 1, form);
            EXPECT_EQ(Low3(e), Rotate24Right4(Xsr8Reference(d) ^ 0xFFFFFF));
            XsrAdiEcc(d.data(), e.data(), 2, form);
            EXPECT_EQ(Low3(e), Rotate24Right4(WordsReference(d, false) ^ 0xFFFFFF));
            XsrRfsEcc(d.data(), e.data(), form);
            EXPECT_EQ(Low3(e), Xsr8Reference(d) ^ 0xFFFFFF);
            EXPECT_EQ(e[3], ones % 2 ? 0xA0 : 0xF0);
        }
    }
}

// stm_ecc_gen: the same terms uncomplemented, the line parities as far as the size reaches.
TEST(CodeReferenceTest, StmEccGenMatchesItsParityTerms) {
    std::mt19937 rng(136u);
    for (u32 size : {128u, 256u, 512u}) {
        const Bytes d = Random(rng, size);
        const u32 lineBits = size == 512 ? 9 : size == 256 ? 8 : 7;
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes e(3, 0xEE);
            stm_ecc_gen(d.data(), e.data(), size, form);
            EXPECT_EQ(Low3(e), Xsr8Reference(d, lineBits)) << "size " << size;
            if (size == 512) {
                EXPECT_EQ(stm_afm_lp1617(d.data(), form), (Xsr8Reference(d) >> 16) & 3);
            }
        }
    }
}

// NANDCalcSwEcc as its byte loop runs: odd column parities at 0-2, even at 12-14, line
// parities of index bits 0-8, set at 3 + m, clear at 15 + m.
u32 NandSwEccReference(const Bytes& d) {
    u32 r = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        const u32 x = d[i];
        auto bit = [&](u32 k) { return (x >> k) & 1u; };
        r ^= (bit(1) ^ bit(3) ^ bit(5) ^ bit(7)) << 0;
        r ^= (bit(2) ^ bit(3) ^ bit(6) ^ bit(7)) << 1;
        r ^= (bit(4) ^ bit(5) ^ bit(6) ^ bit(7)) << 2;
        r ^= (bit(0) ^ bit(2) ^ bit(4) ^ bit(6)) << 12;
        r ^= (bit(0) ^ bit(1) ^ bit(4) ^ bit(5)) << 13;
        r ^= (bit(0) ^ bit(1) ^ bit(2) ^ bit(3)) << 14;
        if (Parity(x))
            for (u32 m = 0; m <= 8; ++m)
                r ^= (i >> m) & 1 ? 1u << (3 + m) : 1u << (15 + m);
    }
    return r;
}

TEST(CodeReferenceTest, NandCalcSwEccMatchesItsByteLoop) {
    std::mt19937 rng(126u);
    for (size_t len : {1u, 37u, 512u, 2176u}) {
        const Bytes d = Random(rng, len);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(NANDCalcSwEcc(d.data(), u32(len), form), NandSwEccReference(d)) << "len " << len;
    }
}

TEST(CodeReferenceTest, EccSpareGenMatchesItsDefinition) {
    std::mt19937 rng(131u);
    for (int round = 0; round < 200; ++round) {
        const Bytes s = Random(rng, 6);
        const u32 a = s[0] | u32(s[1]) << 8, b = s[2] | u32(s[3]) << 8, c = s[4] | u32(s[5]) << 8;
        const u32 x = a ^ b ^ c;
        const u32 masks[6] = {0x993C, 0x3E8A, 0xEE60, 0xE1D1, 0x13C7, 0x443F};
        u32 v0 = 0;
        for (u32 k = 0; k < 6; ++k)
            v0 |= Parity(x & masks[k]) << (5 - k);
        const u32 pa = Parity(a), pb = Parity(b), pc = Parity(c);
        const u32 v1 = pa << 5 | pb << 4 | pc << 2 | (pa ^ pb ^ pc) << 1 | (pa ^ pb ^ pc);
        u32 zeros = 0;
        for (u8 v : s)
            zeros += 8 - (Parity(v & 1) + Parity(v & 2) + Parity(v & 4) + Parity(v & 8) + Parity(v & 16) +
                          Parity(v & 32) + Parity(v & 64) + Parity(v & 128));
        const Bytes expected = {u8(~v0), u8(~v1), u8(zeros)};
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes e(3, 0xEE);
            ECC_SpareGen(s.data(), e.data(), form);
            EXPECT_EQ(Hex(e), Hex(expected)) << "form " << form;
        }
    }
}

// The word CRC as its definition runs, over little-endian words.
u32 Crc32WordReference(const Bytes& d) {
    if (d.empty() || d.size() % 4)
        return 0xFFFFFFFF;
    u32 t[256];
    for (u32 i = 0; i < 256; ++i) {
        u32 v = i << 24;
        for (int k = 0; k < 8; ++k)
            v = v & 0x80000000u ? (v << 1) ^ 0x04C11DB7u : v << 1;
        t[i] = v;
    }
    auto word = [&](size_t k) {
        return u32(d[4 * k]) | u32(d[4 * k + 1]) << 8 | u32(d[4 * k + 2]) << 16 | u32(d[4 * k + 3]) << 24;
    };
    u32 c = ~word(0);
    for (size_t k = 1; k < d.size() / 4; ++k) {
        for (int s = 0; s < 4; ++s)
            c = t[c & 0xFF] ^ (c >> 8);
        c ^= word(k);
    }
    return ~c;
}

TEST(CodeReferenceTest, Crc32WordMatchesItsWordLoop) {
    std::mt19937 rng(1361u);
    for (size_t len : {0u, 1u, 4u, 8u, 37u, 512u, 2176u, 0x20000u - 4}) {
        const Bytes d = Random(rng, len);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL})
            EXPECT_EQ(crc32word(d.data(), u32(len), form), Crc32WordReference(d)) << "len " << len;
    }
}

// The IEEE CRC and the UBI header CRC from the reflected register, bit by bit.
TEST(CodeReferenceTest, FileSystemCrcsMatchTheReflectedRegister) {
    std::mt19937 rng(125u);
    for (size_t len : {0u, 1u, 37u, 60u, 248u, 2176u}) {
        const Bytes d = Random(rng, len);
        u32 r = 0xFFFFFFFF;
        for (u8 b : d)
            for (int k = 0; k < 8; ++k)
                r = ((r ^ (b >> k)) & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            EXPECT_EQ(Crc32Ieee(d.data(), u32(len), form), ~r) << "len " << len;
            EXPECT_EQ(UbiHdrCrc(d.data(), u32(len), form), r) << "len " << len;
        }
    }
}

TEST(CodeReferenceTest, WordSum32LEAddsLittleEndianWords) {
    std::mt19937 rng(132u);
    const Bytes d = Random(rng, 512);
    u32 sum = 0;
    for (size_t k = 0; k < 127; ++k)
        sum += u32(d[4 * k]) | u32(d[4 * k + 1]) << 8 | u32(d[4 * k + 2]) << 16 | u32(d[4 * k + 3]) << 24;
    EXPECT_EQ(WordSum32LE(d.data(), 127), sum);
}

// The PocketMory code: g from its four minimal polynomials and (x + 1), random messages of
// any length by division, the remainder from x^52 down, three zero bits last.
TEST(CodeReferenceTest, PocketMoryBchMatchesPolynomialDivision) {
    const char* const printed[4] = {"20 1B", "26 B1", "29 93", "27 4F"}; // m1, m3, m5, m7
    Poly g = {1, 1};
    for (u32 i = 0; i < 4; ++i) {
        const Poly m = MinimalPolynomial(kGf13, kGf13.Pow(2 * i + 1));
        EXPECT_EQ(m, FromBytes(printed[i])) << "m" << 2 * i + 1;
        g = Times(g, m);
    }
    EXPECT_EQ(g, FromBytes("3C F6 50 C4 FC 8B FD"));
    EXPECT_EQ(g, Times(BchGenerator(kGf13, 4), Poly{1, 1}));
    std::mt19937 rng(135u);
    for (size_t len : {1u, 37u, 44u + 468u, 512u, 1017u}) {
        const Bytes d = Random(rng, len);
        const Bytes expected = Pack(HighFirst(Remainder(MsbFirst(d), g)), true);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(7, 0xEE);
            ASSERT_TRUE(PocketMoryBch(d.data(), u32(len), out.data(), form));
            EXPECT_EQ(Hex(out), Hex(expected)) << "len " << len << " form " << form;
        }
    }
}

// The IP8855E sector code: bch_ecc's t 8 generator over the sector read bit 0 first, the
// remainder from x^103 down laid into bytes bit 0 first.
TEST(CodeReferenceTest, Bch8SectorParityMatchesPolynomialDivision) {
    const Poly g = BchGenerator(kGf13, 8);
    std::mt19937 rng(146u);
    for (int round = 0; round < 4; ++round) {
        const Bytes d = Random(rng, 512);
        const Bytes expected = Pack(HighFirst(Remainder(LsbFirst(d), g)), false);
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            Bytes out(13, 0xEE);
            Bch8SectorParity(d.data(), out.data(), form);
            EXPECT_EQ(Hex(out), Hex(expected)) << "form " << form;
        }
        // The encoder's own way: the sector reversed, shifted right 4096 times through K.
        const Bytes k = {0xC4, 0xDF, 0x23, 0xA3, 0x82, 0xE1, 0xC8, 0x30, 0xDE, 0x07, 0x28, 0x9F, 0xA8};
        Bytes w(d.rbegin(), d.rend());
        for (int step = 0; step < 4096; ++step) {
            const u8 out = w[511] & 1;
            for (size_t i = 511; i > 0; --i)
                w[i] = u8((w[i] >> 1) | (w[i - 1] << 7));
            w[0] = u8(w[0] >> 1);
            if (out)
                for (size_t j = 0; j < 13; ++j)
                    w[499 + j] ^= k[j];
        }
        Bytes shifted(13);
        for (size_t j = 0; j < 13; ++j)
            shifted[j] = w[511 - j];
        EXPECT_EQ(Hex(shifted), Hex(expected));
    }
}

} // namespace
