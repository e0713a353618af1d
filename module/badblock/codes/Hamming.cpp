/*
 * HammingCode picks one of two routes to the same code. The table route folds the data into one
 * column byte and an XOR of byte indices, then reads each pair's parities from them; the
 * bit-serial route visits the data bits one by one. Both skip the leaveOut bits, renumber by
 * numberXor and complement last.
 */
#include "badblock/codes/Hamming.h"

namespace {

inline u32 OutBit(s8 pos) {
    return pos < 0 ? 0u : 1u << pos;
}

u32 TableForm(const HammingPlacement& pl, const u8* data, u32 len) {
    u32 column = 0;   // exclusive-or of all bytes
    u32 oddLines = 0; // exclusive-or of the (renumbered) indices of odd-parity bytes
    const u32 indexXor = pl.numberXor >> 3;
    const u32 keep = u32(~pl.leaveOut) & 0xFFu;
    for (u32 i = 0; i < len; ++i) {
        const u32 b = data[i] & keep;
        column ^= b;
        // The subtraction turns odd parity into an all-ones mask and even parity into 0; odd bytes
        // at indices 1 and 3, not renumbered, leave 1 ^ 3 = 2.
        oddLines ^= (i ^ indexXor) & (0u - u32(codes::kParity8[b]));
    }
    const u32 all = codes::kParity8[column]; // parity of every data bit

    // Parity over the bits whose position within the byte, renumbered, has bit k set.
    u32 columnSet[3] = {0, 0, 0};
    for (u32 j = 0; j < 8; ++j)
        if ((column >> j) & 1u) {
            const u32 pos = j ^ (pl.numberXor & 7u);
            for (u32 k = 0; k < 3; ++k)
                columnSet[k] ^= (pos >> k) & 1u;
        }

    u32 code = 0;
    for (u32 p = 0; p < pl.count; ++p) {
        const HammingPair& pair = pl.pairs[p];
        const u32 k = pair.numberBit;
        // Bits 0-2 of n lie within the byte, higher ones in its index; the < 32 test avoids an
        // undefined shift.
        const u32 set = k < 3 ? columnSet[k] : (k - 3 < 32 ? (oddLines >> (k - 3)) & 1u : 0u);
        if (set)
            code ^= OutBit(pair.setOut);
        // The clear and set halves split the data between them, so set 1 and all 1 give a clear
        // parity of 0.
        if (set ^ all)
            code ^= OutBit(pair.clearOut);
    }
    return code ^ pl.complement;
}

u32 BitSerialForm(const HammingPlacement& pl, const u8* data, u32 len) {
    u32 code = 0;
    for (u32 i = 0; i < len; ++i)
        for (u32 j = 0; j < 8; ++j) {
            if (!((data[i] >> j) & 1u) || ((pl.leaveOut >> j) & 1u))
                continue;
            const u64 n = (u64(i) * 8 + j) ^ pl.numberXor;
            for (u32 p = 0; p < pl.count; ++p) {
                const HammingPair& pair = pl.pairs[p];
                code ^= OutBit(((n >> pair.numberBit) & 1u) ? pair.setOut : pair.clearOut);
            }
        }
    return code ^ pl.complement;
}

} // namespace

u32 HammingCode(const HammingPlacement& placement, const u8* data, u32 len, CODE_FORM_E form) {
    return form == CODE_FORM_TABLE ? TableForm(placement, data, len) : BitSerialForm(placement, data, len);
}
