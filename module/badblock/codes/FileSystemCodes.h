// The check codes of the file-system image schemes (filesystem/), as parameter sets on the
// library's cores. Where a code's value lands in the page is the scheme's business; these
// are the codes themselves. The last argument picks the bit-serial form, which gives the
// same result (tests and benchmarks).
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
