// The spare and table codes of the modem and i.MX51 boot-table schemes, as parameter sets
// on the library's Hamming and BCH cores.
#pragma once

#include "badblock/codes/Bch.h"
#include "badblock/codes/Hamming.h"

// The header copies' 16-bit code of one fragment (528 bytes): with X the XOR of all bytes,
// bit 0 = X0^X1^X5^X6^X7, bit 1 = X1^X3^X4^X7, bit 2 = X0^X1^X2^X4^X6, bit 3 =
// X0^X2^X3^X5; bits 4-15 the XOR of the indexes of the bytes of odd parity. len is at most
// 4096 (indexes of 12 bits).
u16 mphalnand_ECCCalculate(const u8* fragment, u32 len = 528, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kIceraIndexPlacement; // bits 4-15 of the code

// The 4-bit BCH spare code: GF(2^13) 0x25AF, g(x) = 0x1000061B19E2E9 (52 parity bits);
// each byte bit 0 first, the first bit the highest coefficient; parity bit k (the
// coefficient of x^(51 - k)) at byte k / 8, bit k mod 8: seven bytes, the upper four bits
// of the last zero. At most 8139 bits are encoded; a longer fragment counts its first
// 8139.
void CalculateParity(const u8* fragment, u32 bytes, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE);
const BchCode& IceraBch4Code();

// The i.MX51 boot ROM's sector codes over GF(2^13) 0x201B (the t 8 and t 4 codes of
// bch_ecc): the bytes as little-endian 16-bit words, each from bit 15 down, complemented;
// parity complemented, followed by ones (8 bits at t 8, 12 at t 4), written as
// little-endian 16-bit words most significant first.
// 524 bytes to 14 (byte 12 always 0xFF).
void ECC_Skip_MX51_14BYTE(const u8* data, u8* out, CODE_FORM_E form = CODE_FORM_TABLE);
// 520 bytes to 8 (byte 6 always 0xFF, the low four bits of byte 7 set).
void ECC_Skip_iMX51_8BYTE(const u8* data, u8* out, CODE_FORM_E form = CODE_FORM_TABLE);
