// The reserved-area schemes' check codes at their known values, each through the
// table-driven and the bit-serial form, the data left as it was; what the codes are built
// from (generators, fields) and what the entries refuse.
#include "CodeBytes.h"

#include "badblock/codes/ReservedAreaCodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using codetest::Bytes;
using codetest::FromHex;
using codetest::Hex;
using codetest::Padded;

Bytes Only(size_t n, size_t at, u8 v) {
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

SetFn SixByte(u8 width) {
    return [width](const Bytes& in, CODE_FORM_E f) {
        Bytes out(6, 0xEE);
        ECC_Monahans_6BYTE(in.data(), out.data(), width, f);
        return out;
    };
}

std::vector<Vector> Vectors() {
    return {
        {"6-byte x8", SixByte(1), Only(512, 0, 0x01), "55 55 15 00 00 00"},
        {"6-byte x8", SixByte(1), Only(512, 1, 0x01), "45 55 15 04 00 00"},
        {"6-byte x16", SixByte(2), Only(512, 0, 0x01), "45 55 15 04 00 00"},
        {"6-byte x16", SixByte(2), Only(512, 1, 0x01), "55 55 15 00 00 00"},
        {"6-byte x8", SixByte(1), Only(512, 511, 0x80), "00 00 80 AA AA 0A"},
        {"6-byte x8", SixByte(1), Bytes(512, 0x00), "00 00 00 00 00 00"},
        {"6-byte x8", SixByte(1), Bytes(512, 0xFF), "00 00 00 00 00 00"},
        {"6-byte x16", SixByte(2), Bytes(512, 0xFF), "00 00 00 00 00 00"},
    };
}

TEST(ReservedAreaCodesTest, EverySetGivesItsVectorsInBothFormsAndLeavesItsInput) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(std::string(v.set) + " over " + std::to_string(v.in.size()) + " bytes");
        const Bytes before = v.in;
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_TABLE)), v.expected);
        EXPECT_EQ(Hex(v.run(v.in, CODE_FORM_BIT_SERIAL)), v.expected);
        EXPECT_EQ(v.in, before);
    }
}

} // namespace
