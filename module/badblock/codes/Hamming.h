// Hamming-style parity codes (the NAND "line and column parity" family). Every data bit
// has a number n = 8 * byte + bit (bit 0 the least significant; 16-bit little-endian
// words number alike, n = 16 * word + bit). For each bit k of n that the code uses, one
// output bit takes the parity of the data bits whose n has bit k clear and another the
// parity of those whose n has bit k set. A set differs from the next only in where these
// bits go, the mask that complements the result, for big-endian words the renumbering
// n XOR numberXor and, for codes over one bit plane of the data, the bits of every byte
// they leave out.
#pragma once

#include "badblock/codes/CodeTypes.h"

struct HammingPair {
    u8 numberBit; // bit k of n
    s8 clearOut;  // output bit with the parity over n's bit k clear; -1 = none
    s8 setOut;    // output bit with the parity over n's bit k set; -1 = none
};

struct HammingPlacement {
    const HammingPair* pairs;
    u32 count;
    u32 complement;  // XOR mask of the result
    u32 numberXor;   // n of byte i, bit j is (8i + j) XOR numberXor
    u8 leaveOut = 0; // bit j set: bit j of every data byte counts for nothing (0 = every bit counts)
};

// The code of len bytes. The table form works a byte at a time: the exclusive-or of all
// bytes gives the parities over the bit positions, the exclusive-or of the indices of
// the bytes of odd parity those over the byte indices. The bit-serial form XORs, for
// every set data bit n, the output bits its number selects.
u32 HammingCode(const HammingPlacement& placement, const u8* data, u32 len,
                CODE_FORM_E form = CODE_FORM_TABLE);
