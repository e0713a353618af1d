#include "badblock/codes/MediaTekCodes.h"

#include "ByteOrder.h"

namespace {

template <size_t N> constexpr HammingPlacement Placement(const HammingPair (&pairs)[N], u32 complement) {
    return HammingPlacement{pairs, u32(N), complement, 0};
}

// {bit k of n, output bit for k clear, output bit for k set}
constexpr HammingPair kEccValPairs[] = {{0, 0, 16}, {1, 1, 17}, {2, 2, 18},   {3, 3, 19},
                                        {4, 4, 20}, {5, 5, 21}, {6, 6, 22},   {7, 7, 23},
                                        {8, 8, 24}, {9, 9, 25}, {10, 10, 26}, {11, 11, 27}};
// E at bits 12-22, O at bits 0-10.
constexpr HammingPair kEcc256Pairs[] = {{0, 12, 0}, {1, 13, 1}, {2, 14, 2},   {3, 15, 3},
                                        {4, 16, 4}, {5, 17, 5}, {6, 18, 6},   {7, 19, 7},
                                        {8, 20, 8}, {9, 21, 9}, {10, 22, 10}};
// Bit 6 of n is 0 for all 64 bits: its clear parity is that of every bit, its set one 0.
constexpr HammingPair kEcc8Pairs[] = {{0, 0, 8}, {1, 1, 9},   {2, 2, 10}, {3, 3, 11},
                                      {4, 4, 12}, {5, 5, 13}, {6, 6, 14}};

// O at bits 0-10, E at bits 16-26: stored little-endian as a 32-bit value, O comes first.
constexpr HammingPair kWspPairs[] = {{0, 16, 0}, {1, 17, 1}, {2, 18, 2},   {3, 19, 3},
                                     {4, 20, 4}, {5, 21, 5}, {6, 22, 6},   {7, 23, 7},
                                     {8, 24, 8}, {9, 25, 9}, {10, 26, 10}};

} // namespace

constexpr HammingPlacement kMtkEccValPlacement = Placement(kEccValPairs, 0);
constexpr HammingPlacement kMtkEcc256Placement = Placement(kEcc256Pairs, 0x7FF7FF);
constexpr HammingPlacement kMtkEcc8Placement = Placement(kEcc8Pairs, 0x7F7F);
constexpr HammingPlacement kMtkWspEccPlacement = Placement(kWspPairs, 0);

void GetECCVal(const u8* data, u8* code, CODE_FORM_E form) {
    StoreLE32(code, HammingCode(kMtkEccValPlacement, data, 512, form));
}

void make_ecc_256_ECC2(u8* code, const u8* data, CODE_FORM_E form) {
    const u32 v = HammingCode(kMtkEcc256Placement, data, 256, form);
    code[0] = u8(v >> 16);
    code[1] = u8(v >> 8);
    code[2] = u8(v);
}

void make_ecc_8_ECC2(u8* code, const u8* data, CODE_FORM_E form) {
    StoreLE16(code, u16(HammingCode(kMtkEcc8Placement, data, 8, form)));
}

const BchCode& MtkSector4BitCode() {
    static const BchCode code(BchParams{13, 0x201B, nullptr, 0, 4, false, 520 * 8, BIT_ORDER_LSB_FIRST, false,
                                        BIT_ORDER_LSB_FIRST, false});
    return code;
}

void make_ecc_512_4bit_v31(u8* sector, CODE_FORM_E form) {
    constexpr u32 kMessage = 520, kLast = 526;
    u8 parity[7] = {};
    MtkSector4BitCode().Encode(sector, parity, form);
    for (u32 i = 0; i < kLast - kMessage; ++i)
        sector[kMessage + i] = parity[i];
    sector[kLast] = u8((sector[kLast] & 0xF0) | (parity[kLast - kMessage] & 0x0F));
}

void calculate_ecc_wsp(const u8* data, u8* code, CODE_FORM_E form) {
    StoreLE32(code, HammingCode(kMtkWspEccPlacement, data, 256, form));
}
