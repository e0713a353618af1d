// What the check-code tests share: byte strings (hex text both ways, little- and big-endian
// values, ASCII text, random buffers, a single set bit) and the vector table every set runs
// through in both forms.
#pragma once

#include "badblock/codes/CodeTypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace codetest {

using Bytes = std::vector<u8>;

// "01 02 FF": two hex digits a byte, one space between.
inline std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

inline Bytes FromHex(const char* hex) {
    Bytes b;
    unsigned v;
    int n;
    while (std::sscanf(hex, " %2x%n", &v, &n) == 1) {
        b.push_back(u8(v));
        hex += n;
    }
    return b;
}

inline Bytes Le(u32 v, u32 bytes) {
    Bytes b(bytes);
    for (u32 i = 0; i < bytes; ++i)
        b[i] = u8(v >> (8 * i));
    return b;
}

inline Bytes Be(u32 v, u32 bytes) {
    Bytes b(bytes);
    for (u32 i = 0; i < bytes; ++i)
        b[i] = u8(v >> (8 * (bytes - 1 - i)));
    return b;
}

// The characters of s, zeros after them up to total bytes.
inline Bytes Text(const char* s, size_t total = 0) {
    Bytes b(s, s + std::strlen(s));
    if (b.size() < total)
        b.resize(total, 0);
    return b;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Random(std::mt19937& rng, size_t n) {
    Bytes d(n);
    for (u8& b : d)
        b = u8(rng());
    return d;
}

// len zero bytes but bit `bit` of byte `byte`.
inline Bytes OnlyBit(size_t len, size_t byte, int bit) {
    Bytes d(len, 0);
    d[byte] = u8(1u << bit);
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

// Every vector through the table-driven and the bit-serial form; the input left alone.
inline void ExpectVectors(const std::vector<Vector>& vectors) {
    for (const Vector& v : vectors) {
        SCOPED_TRACE(std::string(v.set) + " over " + std::to_string(v.in.size()) + " bytes");
        const Bytes in = v.in;
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_TABLE)), v.expected);
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_BIT_SERIAL)), v.expected);
        EXPECT_EQ(v.in, in) << "the input is left alone";
    }
}

} // namespace codetest
