#include "badblock/codes/BootTableCodes.h"

#include "badblock/codes/CodeSets.h"

#include <cstring>

namespace {

// Byte index bit j (data bit number bit 3 + j) to code bit 4 + j.
const HammingPair kIndexPairs[] = {{3, -1, 4},   {4, -1, 5},   {5, -1, 6},   {6, -1, 7},
                                   {7, -1, 8},   {8, -1, 9},   {9, -1, 10},  {10, -1, 11},
                                   {11, -1, 12}, {12, -1, 13}, {13, -1, 14}, {14, -1, 15}};

const u8 kIceraGenerator[7] = {0x10, 0x00, 0x06, 0x1B, 0x19, 0xE2, 0xE9};

// The boot ROM's message: 16-bit little-endian words from bit 15 down, complemented.
void RomMessage(const u8* data, u32 len, u8* out) {
    for (u32 i = 0; i + 1 < len; i += 2) {
        out[i] = u8(~data[i + 1]);
        out[i + 1] = u8(~data[i]);
    }
}

// Complemented parity and a trailing 0xFF byte (the ones after it), as words most
// significant first, each stored low byte first.
void RomOutput(const u8* parity, u32 parityBytes, u8* out) {
    u8 w[16];
    for (u8& b : w)
        b = 0xFF;
    const u32 n = parityBytes < 15 ? parityBytes : 15; // the codes here give 7 or 13
    for (u32 i = 0; i < n; ++i)
        w[i] = u8(~parity[i]);
    for (u32 i = 0; i < n + 1; i += 2) {
        out[i] = w[i + 1];
        out[i + 1] = w[i];
    }
}

void RomCode(u32 t, const u8* data, u32 len, u8* out, CODE_FORM_E form) {
    u8 msg[524];
    u8 parity[13];
    RomMessage(data, len, msg);
    const BchCode& code = *BchEccCode(t);
    code.Encode(msg, len * 8, parity, form);
    RomOutput(parity, code.ParityBytes(), out);
}

} // namespace

const HammingPlacement kIceraIndexPlacement = {kIndexPairs, 12, 0, 0};

u16 mphalnand_ECCCalculate(const u8* fragment, u32 len, CODE_FORM_E form) {
    if (len > 4096)
        len = 4096;
    u8 x = 0;
    for (u32 i = 0; i < len; ++i)
        x = u8(x ^ fragment[i]);
    const u32 low = u32(codes::kParity8[x & 0xE3]) | u32(codes::kParity8[x & 0x9A]) << 1 |
                    u32(codes::kParity8[x & 0x57]) << 2 | u32(codes::kParity8[x & 0x2D]) << 3;
    return u16(low | (HammingCode(kIceraIndexPlacement, fragment, len, form) & 0xFFF0u));
}

const BchCode& IceraBch4Code() {
    static const BchCode code(BchParams{13, 0x25AF, kIceraGenerator, sizeof kIceraGenerator, 4, false,
                                        528 * 8, BIT_ORDER_LSB_FIRST, false, BIT_ORDER_LSB_FIRST, false});
    return code;
}

void CalculateParity(const u8* fragment, u32 bytes, u8* parity, CODE_FORM_E form) {
    const BchCode& code = IceraBch4Code();
    const u32 most = 8191 - code.Degree();
    const u32 bits = u64(bytes) * 8 < most ? bytes * 8 : most;
    code.Encode(fragment, bits, parity, form);
}

void ECC_Skip_MX51_14BYTE(const u8* data, u8* out, CODE_FORM_E form) {
    RomCode(8, data, 524, out, form);
}

void ECC_Skip_iMX51_8BYTE(const u8* data, u8* out, CODE_FORM_E form) {
    RomCode(4, data, 520, out, form);
}
