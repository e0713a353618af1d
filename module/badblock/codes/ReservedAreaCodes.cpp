#include "badblock/codes/ReservedAreaCodes.h"

#include <iterator>

namespace {

// A placement over 16-bit words read as a 16-bit bus buffer holds them (most significant
// byte first): the bit numbers within each word turn round at bit 3.
HammingPlacement ForWidth(const HammingPlacement& lowByteFirst, u8 width) {
    HammingPlacement p = lowByteFirst;
    if (width == 2)
        p.numberXor ^= 0x08;
    return p;
}

} // namespace

// ---- Hamming: the six-byte code over two bit planes ---------------------------------------

namespace {

// n = 16 * word + bit: a plane's column bit m is n's bit m + 1 (its bit 0 picks the plane),
// word-index bit m is n's bit 4 + m.
constexpr HammingPair kMonahansPlanePairs[] = {{1, 0, 11}, {2, 1, 12},  {3, 2, 13},  {4, 3, 14},
                                               {5, 4, 15}, {6, 5, 16},  {7, 6, 17},  {8, 7, 18},
                                               {9, 8, 19}, {10, 9, 20}, {11, 10, 21}};
constexpr u32 kMonahansPlaneBits = 22;

} // namespace

constexpr HammingPlacement kMonahansEvenPlanePlacement = {kMonahansPlanePairs,
                                                          u32(std::size(kMonahansPlanePairs)), 0, 0, 0xAA};
constexpr HammingPlacement kMonahansOddPlanePlacement = {kMonahansPlanePairs,
                                                         u32(std::size(kMonahansPlanePairs)), 0, 0, 0x55};

void ECC_Monahans_6BYTE(const u8* data, u8* ecc, u8 width, CODE_FORM_E form) {
    const u32 even = HammingCode(ForWidth(kMonahansEvenPlanePlacement, width), data, 512, form);
    const u32 odd = HammingCode(ForWidth(kMonahansOddPlanePlacement, width), data, 512, form);
    u64 v = 0;
    for (u32 i = 0; i < kMonahansPlaneBits; ++i)
        v |= u64((even >> i) & 1u) << (2 * i) | u64((odd >> i) & 1u) << (2 * i + 1);
    for (u32 k = 0; k < 6; ++k)
        ecc[k] = u8(v >> (8 * k));
}
