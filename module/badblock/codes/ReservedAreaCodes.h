// The check codes of the reserved-area and remapping schemes' table pages, each as the
// named parameter set its schemes call, on the library's Hamming, BCH and Reed-Solomon
// cores. Where a code lands in the page is the scheme's business, except for the page
// entries that fill a whole spare area by a fixed chunk layout.
#pragma once

#include "badblock/codes/Bch.h"
#include "badblock/codes/Hamming.h"
#include "badblock/codes/ReedSolomon.h"

// ---- Hamming: the six-byte code over two bit planes ---------------------------------------

// 512 bytes as 256 16-bit words (width 1: low byte first; width 2: high byte first, as a
// 16-bit bus buffer holds them), each word split into its even bits (plane E) and its odd
// bits (plane O). Per plane 22 parities in the order CP0 CP2 CP4 LP0 LP2 .. LP14 CP1 CP3
// CP5 LP1 LP3 .. LP15 (CP over the plane's column bits, LP over the word-index bits);
// sequence bit i of E goes to bit 2i, of O to bit 2i + 1 of a 44-bit value stored low byte
// first in six bytes (the top four bits zero); not complemented. 512 bytes of 0x00 or 0xFF
// give six zero bytes.
void ECC_Monahans_6BYTE(const u8* data, u8* ecc, u8 width, CODE_FORM_E form = CODE_FORM_TABLE);
// The two planes over bytes numbered as width 1 reads them.
extern const HammingPlacement kMonahansEvenPlanePlacement;
extern const HammingPlacement kMonahansOddPlanePlacement;

// ---- BCH: the 4-bit sector code of the fixed reserve-area tables ----------------------------

// GF(2^14) with x^14 + x^12 + x^11 + x + 1 (0x5803), t 4: g(x) = m1 m3 m5 m7, degree 56.
// The message is 521 bytes (a 512-byte sector and the first nine bytes of its 16-byte
// spare chunk), bit 7 of byte 0 the highest coefficient; the parity r55 .. r0, most
// significant bit first, in seven bytes.
constexpr u32 kBrcmMessageBytes = 521, kBrcmParityBytes = 7;
const BchCode& BrcmBchCode();
void nand_calculate_ecc_BRCM(const u8* msg, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE);
// The whole page: for each 512-byte sector s of the main area, the code of the sector and
// bytes 0-8 of the spare chunk at spare + 16 s into bytes 9-15 of that chunk; nothing else
// changes. False, nothing written, when the main area is not a whole number of sectors or
// the spare area holds fewer than 16 bytes a sector.
bool BrcmPageParity(const u8* main, u32 mainBytes, u8* spare, u32 spareBytes,
                    CODE_FORM_E form = CODE_FORM_TABLE);

// ---- BCH: the RBA4BCM table page's sector code ----------------------------------------------

// bch_ecc's t 4 code (GF(2^13) 0x201B, degree 52) over a 521-byte message followed by four
// zero bits (4172 bits), bit 7 of byte 0 first; the seven code bytes are four zero bits and
// then r51 .. r0, most significant first. The scheme's message is the sector and nine 0xFF.
const BchCode& Rba4BcmBchCode();
void Rba4BcmSectorCode(const u8* msg, u8* code, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- Reed-Solomon: the 528-byte chunk code ------------------------------------------------

// The code of Rs520Code (GF(2^10) 0x409, g(x) = (x + alpha) .. (x + alpha^8)) over 518
// symbols: the 512 data bytes and spare bytes 0-5 taken in pairs, high byte first (d1 d0
// d3 d2 .. s5 s4), one byte a symbol. The check symbols p7 .. p0, each most significant
// bit first, make an 80-bit stream cut into five 16-bit words stored low byte first at
// spare bytes 6-15. Reads data[0..511] and spare[0..5].
const ReedSolomonCode& Rs528Code();
void Rs528ChunkParity(const u8* data, u8* spare, CODE_FORM_E form = CODE_FORM_TABLE);
