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
