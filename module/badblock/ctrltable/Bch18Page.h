// The page form of the SG and ST table pages: every 1024-byte piece of the main area is
// followed by its 32 parity bytes (Ecc_bch_1kIn_Out32Byte), so piece c moves from 1024c
// to 1056c and its parity lands at 1056c + 1024. The page is rewritten in place with no
// memory beyond one parity field on the stack.
#pragma once

#include "Types.h"

namespace Bch18Page {

constexpr u32 kPieceBytes = 1024;
constexpr u32 kParityBytes = 32;
constexpr u32 kStride = kPieceBytes + kParityBytes;

// The SG form: two pieces (a 2048-byte main area), the bytes from 2112 on kept. False,
// nothing changed, for a page shorter than 2112 bytes.
bool GenEccReConstruct(u8* page, u32 pageBytes);

// The ST form: mainBytes / 1024 pieces (the caller passes its main-area words), every byte behind the last
// parity up to pageBytes set to 0xFF. False, nothing changed, when the pieces do not fit the page.
bool CalculateECC(u8* page, u32 mainBytes, u32 pageBytes);

} // namespace Bch18Page
