#include "badblock/codes/ControllerTableCodes.h"

#include "badblock/codes/CodeSets.h"

namespace {

// {bit k of n = 8 * byte + bit, output bit for k clear, output bit for k set}: bit-position
// bits 0-2 give CP0/CP1 .. CP4/CP5, byte-index bits 0-8 LP00/LP01 .. LP16/LP17.
constexpr HammingPair kXilinxPairs[] = {{0, 0, 12}, {1, 1, 13}, {2, 2, 14},   {3, 3, 15},
                                        {4, 4, 16}, {5, 5, 17}, {6, 6, 18},   {7, 7, 19},
                                        {8, 8, 20}, {9, 9, 21}, {10, 10, 22}, {11, 11, 23}};

void Store3(u32 v, u8* code) {
    for (u32 k = 0; k < 3; ++k)
        code[k] = u8(v >> (8 * k));
}

} // namespace

constexpr HammingPlacement kXilinxPlacement{kXilinxPairs, u32(sizeof kXilinxPairs / sizeof kXilinxPairs[0]),
                                            0, 0};

void Compute512_Xil(const u8* data, u8* code, int offset, CODE_FORM_E form) {
    u32 v = HammingCode(kXilinxPlacement, data + offset, 512, form);
    // The count of bytes of odd parity has the parity of all the chunk's bits: CP0 ^ CP1.
    if (((v ^ (v >> 12)) & 1u) == 0)
        v ^= 0xFFFFFF;
    Store3(v, code);
}

void Compute512_MPC8313(const u8* data, u8* code, int offset, CODE_FORM_E form) {
    Store3(~HammingCode(kEccGen3Placement, data + offset, 512, form), code);
}
