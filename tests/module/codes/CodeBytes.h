// Byte strings in the check-code tests, written and compared as hex text ("5A 5C A9"),
// and the table of known values a set gives in both its forms.
#pragma once

#include "Types.h"
#include "badblock/codes/CodeTypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace codetest {

using Bytes = std::vector<u8>;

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

// n bytes of fill with the given bytes at the front.
inline Bytes Padded(const Bytes& head, size_t n, u8 fill) {
    Bytes b(head);
    b.resize(n, fill);
    return b;
}

// n zero bytes but byte `at`.
inline Bytes Only(size_t n, size_t at, u8 v) {
    Bytes d(n, 0);
    d[at] = v;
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

inline void ExpectVectorsInBothForms(const std::vector<Vector>& vectors) {
    for (const Vector& v : vectors) {
        SCOPED_TRACE(std::string(v.set) + " over " + std::to_string(v.in.size()) + " bytes");
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_TABLE)), v.expected);
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_BIT_SERIAL)), v.expected);
    }
}

} // namespace codetest
