#include "EccGen.h"

#include "badblock/codes/CodeSets.h"

u8 ecc_gen[3];

namespace {

// The code of the sector laid out as the three bytes, low byte first.
void Store(u32 code, u8* out) {
    out[0] = u8(code);
    out[1] = u8(code >> 8);
    out[2] = u8(code >> 16);
}

} // namespace

void EccGen3(const u8* data, bool inverted) {
    const u32 code = HammingCode(kEccGen3Placement, data, ECC_SECTOR_BYTES);
    Store(inverted ? ~code : code, ecc_gen);
}

void EccGen_S(const u8* data, u8* out) {
    Store(~HammingCode(kEccGen3Placement, data, ECC_SECTOR_BYTES), out);
}

void make_ecc_512(const u8* data) {
    Store(HammingCode(kMakeEcc512Placement, data, ECC_SECTOR_BYTES), ecc_gen);
}
