// The 3-byte Hamming code (22 parity bits) over one 512-byte sector that schemes write into
// the spare area of the pages they generate: line parities over the sector's byte parities,
// column parities over the exclusive-or of its bytes, in the SmartMedia layout extended to
// 512 bytes. The three generators are the library's Hamming code (badblock/codes) with two
// placements and differ only in where the result goes, whether it is complemented and the
// order of four bits of the first byte.
#pragma once

#include "Types.h"

// Result of EccGen3 and make_ecc_512. The generators are not re-entrant: copy the three bytes
// out right after the call.
extern u8 ecc_gen[3];

// Bytes per sector covered by one code.
constexpr u32 ECC_SECTOR_BYTES = 512;

// Result in ecc_gen; complemented when inverted is true.
void EccGen3(const u8* data, bool inverted);

// Always complemented; result in out[0..2]; ecc_gen is left alone.
void EccGen_S(const u8* data, u8* out);

// Never complemented, with the bit pairs LP02/LP03 and LP00/LP01 of the first byte swapped;
// result in ecc_gen.
void make_ecc_512(const u8* data);
