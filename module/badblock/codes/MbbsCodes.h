// The check code of the multi-style partition schemes' bad-block table, as a parameter
// set on the library's BCH core.
#pragma once

#include "badblock/codes/Bch.h"

// The table chunk code: GF(2^13) 0x2E91, t 4 (degree 52), 512 bytes read bit 7 first from
// x^4095 down; the remainder from its highest coefficient, most significant bit first,
// then 12 zero bits (8 bytes). Returns -1 and writes nothing for other lengths than 512
// data and 8 check bytes; else 0.
int BCH_4bits_m13(const u8* data, u8* checks, int dataBytes, int checkBytes,
                  CODE_FORM_E form = CODE_FORM_TABLE);
const BchCode& Bch4M13Code();
