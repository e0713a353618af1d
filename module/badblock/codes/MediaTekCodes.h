// The spare-area codes the MediaTek controller and boot ROM check, as parameter sets on
// the library's Hamming core. E and O are the core's clear/set parities over the bit
// numbers n = 8 * byte + bit: Ek the parity of the bits whose n has bit k clear, Ok of
// those with it set.
#pragma once

#include "badblock/codes/Bch.h"
#include "badblock/codes/Hamming.h"

// 512 bytes to 4: E (12 bits) then O, each a 16-bit little-endian value; not complemented.
void GetECCVal(const u8* data, u8* code, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kMtkEccValPlacement;

// 256 bytes to 3 (destination first): E' * 4096 + O' with E and O over 11 bits, both
// complemented, most significant byte first.
void make_ecc_256_ECC2(u8* code, const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kMtkEcc256Placement;

// 8 bytes to 2 (destination first): the complemented E0-E5 plus E6, the parity of all 64
// bits, in the first byte; the complemented O0-O5 plus O6 = 0 in the second; bit 7 of
// both clear.
void make_ecc_8_ECC2(u8* code, const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kMtkEcc8Placement;

// 256 bytes to 4 (the reserved-area scheme's spare code, calculate_ecc1 and calculate_ecc2):
// O then E over 11 bits, each a 16-bit little-endian value; not complemented.
void calculate_ecc_wsp(const u8* data, u8* code, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kMtkWspEccPlacement;

// Entry v is the parity of v (the library's own byte-parity table).
inline constexpr const codes::ByteTable& XORTable = codes::kParity8;

// The 4-bit sector code of the V310 controller: BCH over GF(2^13) (x^13 + x^4 + x^3 + x +
// 1), t = 4, degree 52. A 528-byte sector (512 data bytes, 16 spare) is one bit stream,
// each byte from bit 0 up; the message is bytes 0-519, the parity continues the stream
// from byte 520 bit 0 to byte 526 bit 3. The rest of byte 526 and byte 527 are kept.
constexpr u32 kMtkSectorBytes = 528;
const BchCode& MtkSector4BitCode();
void make_ecc_512_4bit_v31(u8* sector, CODE_FORM_E form = CODE_FORM_TABLE);
