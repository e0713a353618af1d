// Byte strings in the check-code tests: written and compared as hex text ("5A 5C A9").
#pragma once

#include "Types.h"

#include <cstdio>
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

} // namespace codetest
