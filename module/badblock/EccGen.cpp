#include "EccGen.h"

u8 ecc_gen[3];

namespace {

// Parity of a byte from two nibble-parity lookups (0x6996 holds the parity of 0..15).
inline u32 ByteParity(u32 b) {
    return ((0x6996u >> (b & 0xF)) ^ (0x6996u >> (b >> 4))) & 1u;
}

// The code in EccGen3's layout, uncomplemented:
//   byte 0: LP07 .. LP00, byte 1: LP15 .. LP08, byte 2: CP5 .. CP0 LP17 LP16 (bit 7 first).
// LP(2m+1) is the parity of the bytes whose index has bit m set, which is bit m of the
// exclusive-or of the indices of all odd-parity bytes; its even partner LP(2m) differs from
// it by the parity of the whole sector.
void HammingCode512(const u8* data, u8 out[3]) {
    u32 column = 0;    // exclusive-or of all bytes
    u32 oddLines = 0;  // bit m = LP(2m+1)
    u32 sectorPar = 0; // parity of the whole sector
    for (u32 i = 0; i < ECC_SECTOR_BYTES; ++i) {
        const u32 b = data[i];
        column ^= b;
        const u32 p = ByteParity(b);
        sectorPar ^= p;
        oddLines ^= i & (0u - p);
    }
    const u32 evenLines = oddLines ^ (0u - sectorPar); // bit m = LP(2m)

    // Interleave: line parity LP(k) lands at bit k of a 18-bit word.
    u32 lp = 0;
    for (u32 m = 0; m < 9; ++m) {
        lp |= ((evenLines >> m) & 1u) << (2 * m);
        lp |= ((oddLines >> m) & 1u) << (2 * m + 1);
    }

    auto bit = [column](u32 n) { return (column >> n) & 1u; };
    const u32 cp0 = bit(0) ^ bit(2) ^ bit(4) ^ bit(6);
    const u32 cp1 = bit(1) ^ bit(3) ^ bit(5) ^ bit(7);
    const u32 cp2 = bit(0) ^ bit(1) ^ bit(4) ^ bit(5);
    const u32 cp3 = bit(2) ^ bit(3) ^ bit(6) ^ bit(7);
    const u32 cp4 = bit(0) ^ bit(1) ^ bit(2) ^ bit(3);
    const u32 cp5 = bit(4) ^ bit(5) ^ bit(6) ^ bit(7);

    out[0] = u8(lp);
    out[1] = u8(lp >> 8);
    out[2] = u8((cp5 << 7) | (cp4 << 6) | (cp3 << 5) | (cp2 << 4) | (cp1 << 3) | (cp0 << 2) | (lp >> 16));
}

void Complement(u8 code[3]) {
    for (u32 i = 0; i < 3; ++i)
        code[i] = u8(~code[i]);
}

} // namespace

void EccGen3(const u8* data, bool inverted) {
    HammingCode512(data, ecc_gen);
    if (inverted)
        Complement(ecc_gen);
}

void EccGen_S(const u8* data, u8* out) {
    HammingCode512(data, out);
    Complement(out);
}

void make_ecc_512(const u8* data) {
    HammingCode512(data, ecc_gen);
    // Low nibble LP03 LP02 LP01 LP00 becomes LP02 LP03 LP00 LP01.
    const u8 b = ecc_gen[0];
    ecc_gen[0] = u8((b & 0xF0) | ((b & 0x05) << 1) | ((b & 0x0A) >> 1));
}
