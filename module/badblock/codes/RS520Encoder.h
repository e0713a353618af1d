// The encoder record of the bad-block table sectors' RS(520,512) code: its lengths, its
// generator and its field, held by value in the scheme that writes and checks the table.
// The arithmetic is the check-code library's (Rs520Code, Rs520Checks); the record only
// names it, so the table code exists once.
#pragma once

#include "badblock/codes/CodeSets.h"
#include "badblock/codes/GaloisField.h"

struct RS520Encoder {
    static constexpr u32 kCheckBytes = 10;

    RS520Encoder();

    // The 10 check bytes of one 512-byte table sector.
    void Checks(const u8* sector, u8* out) const { Rs520Checks(sector, out); }

    u32 n;                   // code length in symbols: 520
    u32 k;                   // data symbols: 512
    u32 t;                   // 2t = 8 check symbols
    u32 g[9];                // g[i] the coefficient of x^i of (x + alpha) .. (x + alpha^8); g[8] = 1
    BinaryGaloisField field; // GF(2^10), x^10 + x^3 + 1
};
