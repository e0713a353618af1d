// The file-system schemes' check-code sets against the vectors their schemes give (fixed
// ones, and derived ones worked out by hand from each code's definition), each through the
// table-driven and the bit-serial form; the relations between sets that share a code.
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/codes/CodeSets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

Bytes Le(u32 v, u32 bytes) {
    Bytes b(bytes);
    for (u32 i = 0; i < bytes; ++i)
        b[i] = u8(v >> (8 * i));
    return b;
}

Bytes OnlyBit(size_t len, size_t byte, int bit) {
    Bytes d(len, 0);
    d[byte] = u8(1u << bit);
    return d;
}

Bytes Random(std::mt19937& rng, size_t n) {
    Bytes d(n);
    for (u8& b : d)
        b = u8(rng());
    return d;
}

// A set as its scheme stores it, in one form.
using SetFn = std::function<Bytes(const Bytes& in, CODE_FORM_E form)>;

struct Vector {
    const char* set;
    SetFn run;
    Bytes in;
    const char* expected;
};

// The map page's three spare bytes of one sector.
Bytes DclSpare(u32 e) {
    return {u8(e >> 14), u8(e >> 6), u8((e << 2) | 3)};
}

std::vector<Vector> Vectors() {
    const SetFn dcl = [](const Bytes& in, CODE_FORM_E f) {
        return Le(DclEccGenerate(in.data(), u32(in.size()), f), 4);
    };
    const SetFn dclSpare = [](const Bytes& in, CODE_FORM_E f) {
        return DclSpare(DclEccGenerate(in.data(), u32(in.size()), f));
    };
    return {
        {"DclEccGenerate", dcl, Bytes(512, 0x00), "FF FF FF FF"},
        {"DclEccGenerate", dcl, Bytes(512, 0xFF), "FF FF FF FF"},
        {"DclEccGenerate", dcl, OnlyBit(512, 0, 0), "AA AA AA AA"},
        {"DclEccGenerate spare", dclSpare, OnlyBit(512, 0, 0), "AA AA AB"},
        {"DclEccGenerate spare", dclSpare, Bytes(512, 0xFF), "FF FF FF"},
    };
}

TEST(FileSystemCodesTest, EverySetGivesItsVectorsInBothForms) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(std::string(v.set) + " over " + std::to_string(v.in.size()) + " bytes");
        const Bytes in = v.in;
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_TABLE)), v.expected);
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_BIT_SERIAL)), v.expected);
        EXPECT_EQ(v.in, in) << "the input is left alone";
    }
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

} // namespace
