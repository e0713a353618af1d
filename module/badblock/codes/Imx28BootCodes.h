// The codes of the pages the i.MX28 boot ROM reads: the 8-bit-correcting BCH of its page
// pieces, the five-bit parity of the firmware configuration bytes and the complemented
// byte sum its headers carry.
#pragma once

#include "badblock/codes/Bch.h"

// BCH over GF(2^13) (x^13 + x^4 + x^3 + x + 1), t = 8, degree 104: 13 parity bytes a
// piece. Piece 0's message is the page's 10 metadata bytes and its first 512 data bytes
// (4176 bits), every other piece's its 512 data bytes. Each byte from bit 0 up, the first
// bit the highest coefficient; parity byte j bit k the coefficient of x^(103 - 8j - k).
constexpr u32 kImx28MetaBytes = 10, kImx28PieceBytes = 512, kImx28ParityBytes = 13;
constexpr u32 kImx28PieceStride = kImx28PieceBytes + kImx28ParityBytes;
const BchCode& Imx28BchCode();
// One piece's parity: offset 0 is piece 0, whose message starts 10 bytes before data;
// any other offset a 512-byte message at data.
void BCH_8bits_m13(const u8* data, u8* parity, u32 offset, CODE_FORM_E form = CODE_FORM_TABLE);
// The parity of every piece of a page of pageBytes bytes (pageBytes / 512 pieces), piece
// l at 10 + 525 l, its parity right after it; the bytes past the last parity kept. A page
// too short for its pieces' layout gets the parity of those that fit.
void Imx28PageParity(u8* page, u32 pageBytes, CODE_FORM_E form = CODE_FORM_TABLE);

// The firmware configuration's parity of one byte: five bits, bits 5-7 zero.
u8 Imx28FcbParity(u8 d);
// The 32-bit sum of count bytes from first, complemented.
u32 Imx28CheckSum(const u8* page, u32 first, u32 count);
