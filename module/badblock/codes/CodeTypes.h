// What every check code of the library shares: the two forms each code is computed in,
// bit orders within a byte, and the byte tables (bit reversal, parity) built at compile
// time. Bits are always numbered by byte and bit, never through native words, so both
// builds give the same bytes.
#pragma once

#include "Types.h"

// TABLE is the form the schemes use; BIT_SERIAL works one bit at a time straight from the
// code's definition and gives the same result (reference and benchmark baseline).
enum CODE_FORM_E : u32 { CODE_FORM_TABLE = 0, CODE_FORM_BIT_SERIAL = 1 };

// Which bit of a byte comes first in a bit stream.
enum BIT_ORDER_E : u32 { BIT_ORDER_MSB_FIRST = 0, BIT_ORDER_LSB_FIRST = 1 };

namespace codes {

struct ByteTable {
    u8 v[256];
    constexpr u8 operator[](u32 i) const { return v[i]; }
};

constexpr ByteTable MakeReverse8() {
    ByteTable t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 r = 0;
        for (u32 k = 0; k < 8; ++k)
            r |= ((i >> k) & 1u) << (7 - k);
        t.v[i] = u8(r);
    }
    return t;
}

constexpr ByteTable MakeParity8() {
    ByteTable t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 p = 0;
        for (u32 k = 0; k < 8; ++k)
            p ^= (i >> k) & 1u;
        t.v[i] = u8(p);
    }
    return t;
}

// Byte with its bits in the opposite order.
inline constexpr ByteTable kReverse8 = MakeReverse8();
// Exclusive-or of the eight bits of a byte.
inline constexpr ByteTable kParity8 = MakeParity8();

// The low `width` bits of v in the opposite order.
constexpr u32 Reflect(u32 v, u32 width) {
    u32 r = 0;
    for (u32 k = 0; k < width; ++k)
        r |= ((v >> k) & 1u) << (width - 1 - k);
    return r;
}

// Bit i of a bit stream laid into bytes in the given order.
inline u32 StreamBit(const u8* bytes, u32 i, BIT_ORDER_E order) {
    const u32 shift = order == BIT_ORDER_MSB_FIRST ? 7 - (i & 7) : (i & 7);
    return (bytes[i >> 3] >> shift) & 1u;
}

inline void SetStreamBit(u8* bytes, u32 i, BIT_ORDER_E order) {
    const u32 shift = order == BIT_ORDER_MSB_FIRST ? 7 - (i & 7) : (i & 7);
    bytes[i >> 3] = u8(bytes[i >> 3] | (1u << shift));
}

} // namespace codes
