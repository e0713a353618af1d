// The check codes of the file-system image schemes (filesystem/), as parameter sets on the
// library's cores. Where a code's value lands in the page is the scheme's business; these
// are the codes themselves. The last argument picks the bit-serial form, which gives the
// same result (tests and benchmarks). Every set is a pure function of its input: the code
// objects are built once and shared, and nothing keeps state between calls.
//
// The 3-byte SmartMedia-family sector codes number data bits n = 8 * byte + bit as the
// Hamming core does; the XSR pages' base layouts are the framework's: the 8-bit layout is
// EccGen_S (kEccGen3Placement complemented), the 16-bit layout, over little-endian words,
// make_ecc_256word (kEcc256WordPlacement).
#pragma once

#include "badblock/codes/Bch.h"
#include "badblock/codes/Crc.h"
#include "badblock/codes/Hamming.h"

// ---- Hamming: the FlashFX map page's sector code ------------------------------------------

// The SmartMedia code of len bytes with every parity complemented: column parities CP0-CP5
// at bits 0-5, then the line parities LP0, LP1, ... of byte-index bits 0-12 at bits 6-31
// (LP2m over the bytes whose index has bit m clear at 6 + 2m, LP2m+1 at 7 + 2m). The
// scheme stores (e >> 14), (e >> 6) and (e << 2) | 3, each the low byte: 512 bytes of 0x00
// or 0xFF give 0xFFFFFFFF.
u32 DclEccGenerate(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kDclEccPlacement;

// ---- Hamming: the XSR pages' sector codes ---------------------------------------------------

// 512 bytes taken as 32-bit little-endian words (in every 4-byte group the bytes a b c d
// read d c b a) to ecc[0..2]: the 8-bit layout when width is 8, else (16, and the 0 one
// scheme passes) the 16-bit layout. The sector is not changed.
void ECC_GenM(u8* ecc, const u8* data, u8 width, CODE_FORM_E form = CODE_FORM_TABLE);

// 512 bytes in memory order to ecc[0..2]: the 8-bit layout for a word size of 1, else the
// 16-bit one, as t = ecc0 + 256 ecc1 + 65536 ecc2 rotated right by 4 bits within 24.
void XsrAdiEcc(const u8* data, u8* ecc, u32 wordSize, CODE_FORM_E form = CODE_FORM_TABLE);

// 512 bytes in memory order to ecc[0..3]: the 8-bit layout, then 0xF0 when the sector holds
// an even number of set bits, 0xA0 when odd.
void XsrRfsEcc(const u8* data, u8* ecc, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- Hamming: the FlashFX 3.3 software ECC --------------------------------------------------

// len bytes (up to 512 with distinct line parities) to 24 bits, not complemented: CP1, CP3,
// CP5 at bits 0-2 and the odd line parities of byte-index bits 0-8 at bits 3-11; CP0, CP2,
// CP4 at bits 12-14 and the even line parities at 15-23. The schemes store the three low
// bytes complemented.
u32 NANDCalcSwEcc(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kNandSwEccPlacement;

// The tag ECC of a header page: NANDCalcSwEcc of the first `bytes` tag bytes (at most 512)
// followed by 0xFF up to 512 bytes; with c0, c1, c2 its three low bytes complemented, out[0]
// = c0 and out[1] = (c1 >> 4) + ((c2 << 4) & 0xF0).
void NANDCalcTagEcc(const u8* tag, u32 bytes, u8* out, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- the HiFFS map page's spare code ---------------------------------------------------------

// Six bytes s0..s5 to three: with A, B, C the little-endian words s0 s1, s2 s3, s4 s5, X =
// A ^ B ^ C and P the parity, ecc[0] = NOT(bits 5-0: P(X & 0x993C), P(X & 0x3E8A), P(X &
// 0xEE60), P(X & 0xE1D1), P(X & 0x13C7), P(X & 0x443F)); with a, b, c the parities of A, B,
// C, ecc[1] = NOT(bits 5-0: a, b, 0, c, a^b^c, a^b^c); ecc[2] = the number of zero bits of
// the six bytes.
void ECC_SpareGen(const u8* spare6, u8* ecc, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- Hamming: the ZIMG spare-area code -------------------------------------------------------

// The framework's 3-byte sector code uncomplemented (kEccGen3Placement), low byte first,
// over 512 bytes; over 256 its line parities stop at LP15, over 128 at LP13; any other size
// gives 00 00 00.
void stm_ecc_gen(const u8* data, u8* ecc, u32 size, CODE_FORM_E form = CODE_FORM_TABLE);
// LP16 | LP17 << 1 of 512 bytes: the parities of bytes 0-255 and of 256-511.
u8 stm_afm_lp1617(const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- BCH: the PocketMory spare code ----------------------------------------------------------

// GF(2^13) 0x201B, g(x) = (x + 1) m1 m3 m5 m7 = 0x3CF650C4FC8BFD (degree 53). len bytes,
// each from bit 7 down, the first bit the highest coefficient; the remainder from x^52
// down, most significant bit first, into 7 bytes, the last three bits 0. Row v of the
// code's table is v(x) x^53 mod g(x) in that layout. False (nothing written) for a message
// too long for the code (above 1017 bytes).
bool PocketMoryBch(const u8* data, u32 len, u8* code, CODE_FORM_E form = CODE_FORM_TABLE);
const BchCode& PocketMoryBchCode();

// ---- BCH: the 8-bit-correcting sector code of the IP8855E pages ---------------------------

// The i.MX28 boot code's BCH-8 (Imx28BchCode) over one 512-byte sector in memory order:
// each byte from bit 0 up, byte 0 bit 0 the coefficient of x^4095; parity bit 0 of byte 0
// the coefficient of x^103, 13 bytes.
void Bch8SectorParity(const u8* sector, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE);
