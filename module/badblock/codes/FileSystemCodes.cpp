#include "badblock/codes/FileSystemCodes.h"

#include "badblock/codes/CodeSets.h"
#include "badblock/codes/Imx28BootCodes.h"

#include <cstring>

namespace {

template <size_t N> constexpr HammingPlacement Placement(const HammingPair (&pairs)[N], u32 complement) {
    HammingPlacement p{};
    p.pairs = pairs;
    p.count = u32(N);
    p.complement = complement;
    return p;
}

// A placement of the library with its complement and bit renumbering replaced.
HammingPlacement Renumbered(const HammingPlacement& base, u32 complement, u32 numberXor) {
    HammingPlacement p = base;
    p.complement = complement;
    p.numberXor = numberXor;
    return p;
}

void Store3(u32 code, u8* out) {
    out[0] = u8(code);
    out[1] = u8(code >> 8);
    out[2] = u8(code >> 16);
}

// 512-byte sectors: byte-index bits 0-8, so n stays below 4096.
constexpr u32 kSector = 512;

} // namespace

// ---- Hamming: the FlashFX map page's sector code ------------------------------------------

namespace {
// {bit k of n = 8 * byte + bit, output bit for k clear, output bit for k set}
constexpr HammingPair kDclEccPairs[] = {{0, 0, 1},    {1, 2, 3},    {2, 4, 5},    {3, 6, 7},
                                        {4, 8, 9},    {5, 10, 11},  {6, 12, 13},  {7, 14, 15},
                                        {8, 16, 17},  {9, 18, 19},  {10, 20, 21}, {11, 22, 23},
                                        {12, 24, 25}, {13, 26, 27}, {14, 28, 29}, {15, 30, 31}};
} // namespace

constexpr HammingPlacement kDclEccPlacement = Placement(kDclEccPairs, 0xFFFFFFFF);

u32 DclEccGenerate(const u8* data, u32 len, CODE_FORM_E form) {
    return HammingCode(kDclEccPlacement, data, len, form);
}

// ---- Hamming: the XSR pages' sector codes ---------------------------------------------------

namespace {

// Reading every 4-byte group in reverse turns byte i into byte i ^ 3: bit n into n ^ 0x18.
constexpr u32 kWordReversed = 0x18;

// The 8-bit layout's pairs and a sector-parity term: n's bit 12 is clear for every bit of a
// 512-byte sector, so its clear parity is that of the whole sector, at bits 28 and 30.
struct RfsPairs {
    HammingPair v[14];
};

const HammingPlacement& RfsPlacement() {
    static const RfsPairs pairs = [] {
        RfsPairs p{};
        for (u32 i = 0; i < kEccGen3Placement.count && i < 12; ++i)
            p.v[i] = kEccGen3Placement.pairs[i];
        p.v[12] = HammingPair{12, 28, -1};
        p.v[13] = HammingPair{12, 30, -1};
        return p;
    }();
    static const HammingPlacement placement = [] {
        HammingPlacement p = kEccGen3Placement;
        p.pairs = pairs.v;
        p.count = 14;
        p.complement = 0xF0FFFFFF; // bits 24-27 stay 0, 29 and 31 are 1
        return p;
    }();
    return placement;
}

} // namespace

void ECC_GenM(u8* ecc, const u8* data, u8 width, CODE_FORM_E form) {
    const HammingPlacement p = width == 8 ? Renumbered(kEccGen3Placement, 0xFFFFFF, kWordReversed)
                                          : Renumbered(kEcc256WordPlacement, 0xFFFFFF, kWordReversed);
    Store3(HammingCode(p, data, kSector, form), ecc);
}

void XsrAdiEcc(const u8* data, u8* ecc, u32 wordSize, CODE_FORM_E form) {
    const u32 t = wordSize == 1 ? ~HammingCode(kEccGen3Placement, data, kSector, form) & 0xFFFFFF
                                : HammingCode(kEcc256WordPlacement, data, kSector, form);
    Store3((t >> 4) | ((t & 0xF) << 20), ecc);
}

void XsrRfsEcc(const u8* data, u8* ecc, CODE_FORM_E form) {
    const u32 v = HammingCode(RfsPlacement(), data, kSector, form);
    Store3(v, ecc);
    ecc[3] = u8(v >> 24);
}

// ---- Hamming: the FlashFX 3.3 software ECC --------------------------------------------------

namespace {
constexpr HammingPair kNandSwEccPairs[] = {{0, 12, 0}, {1, 13, 1}, {2, 14, 2},   {3, 15, 3},
                                           {4, 16, 4}, {5, 17, 5}, {6, 18, 6},   {7, 19, 7},
                                           {8, 20, 8}, {9, 21, 9}, {10, 22, 10}, {11, 23, 11}};
} // namespace

constexpr HammingPlacement kNandSwEccPlacement = Placement(kNandSwEccPairs, 0);

u32 NANDCalcSwEcc(const u8* data, u32 len, CODE_FORM_E form) {
    return HammingCode(kNandSwEccPlacement, data, len, form);
}

void NANDCalcTagEcc(const u8* tag, u32 bytes, u8* out, CODE_FORM_E form) {
    u8 block[kSector];
    const u32 n = bytes < kSector ? bytes : kSector;
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, tag, n);
    const u32 c = ~NANDCalcSwEcc(block, kSector, form);
    out[0] = u8(c);
    out[1] = u8((((c >> 8) & 0xFF) >> 4) + ((c >> 12) & 0xF0)); // c1 >> 4, c2's low nibble on top
}

// ---- the HiFFS map page's spare code ---------------------------------------------------------

namespace {

u32 Parity16(u32 v, CODE_FORM_E form) {
    if (form == CODE_FORM_TABLE)
        return codes::kParity8[(v ^ (v >> 8)) & 0xFF];
    u32 p = 0;
    for (u32 k = 0; k < 16; ++k)
        p ^= (v >> k) & 1u;
    return p;
}

u32 ZeroBits(u8 b, CODE_FORM_E form) {
    if (form == CODE_FORM_TABLE) {
        u32 ones = 0;
        for (u32 v = b; v; v &= v - 1)
            ++ones;
        return 8 - ones;
    }
    u32 zeros = 0;
    for (u32 k = 0; k < 8; ++k)
        zeros += ((b >> k) & 1u) ^ 1u;
    return zeros;
}

} // namespace

void ECC_SpareGen(const u8* spare6, u8* ecc, CODE_FORM_E form) {
    static constexpr u16 kMasks[6] = {0x993C, 0x3E8A, 0xEE60, 0xE1D1, 0x13C7, 0x443F}; // bit 5 down
    const u32 a = u32(spare6[0]) | u32(spare6[1]) << 8;
    const u32 b = u32(spare6[2]) | u32(spare6[3]) << 8;
    const u32 c = u32(spare6[4]) | u32(spare6[5]) << 8;
    const u32 x = a ^ b ^ c;
    u32 e0 = 0;
    for (u32 k = 0; k < 6; ++k)
        e0 |= Parity16(x & kMasks[k], form) << (5 - k);
    const u32 pa = Parity16(a, form), pb = Parity16(b, form), pc = Parity16(c, form);
    const u32 all = pa ^ pb ^ pc;
    const u32 e1 = pa << 5 | pb << 4 | pc << 2 | all << 1 | all;
    u32 zeros = 0;
    for (u32 i = 0; i < 6; ++i)
        zeros += ZeroBits(spare6[i], form);
    ecc[0] = u8(~e0);
    ecc[1] = u8(~e1);
    ecc[2] = u8(zeros);
}

// ---- Hamming: the ZIMG spare-area code -------------------------------------------------------

void stm_ecc_gen(const u8* data, u8* ecc, u32 size, CODE_FORM_E form) {
    // The line-parity pairs of byte-index bits 0-8, 0-7 or 0-6 after the three column ones.
    const u32 pairs = size == 512 ? 12 : size == 256 ? 11 : size == 128 ? 10 : 0;
    if (pairs == 0) {
        Store3(0, ecc);
        return;
    }
    HammingPlacement p = kEccGen3Placement;
    p.count = pairs;
    Store3(HammingCode(p, data, size, form), ecc);
}

u8 stm_afm_lp1617(const u8* data, CODE_FORM_E form) {
    return u8((HammingCode(kEccGen3Placement, data, kSector, form) >> 16) & 3u);
}

// ---- BCH: the PocketMory spare code ----------------------------------------------------------

const BchCode& PocketMoryBchCode() {
    static const BchCode code(BchParams{13, 0x201B, nullptr, 0, 4, true, kSector * 8, BIT_ORDER_MSB_FIRST,
                                        false, BIT_ORDER_MSB_FIRST, false});
    return code;
}

bool PocketMoryBch(const u8* data, u32 len, u8* code, CODE_FORM_E form) {
    if (!data || !code || len > 0xFFFFFFFFu / 8)
        return false;
    return PocketMoryBchCode().Encode(data, len * 8, code, form);
}

// ---- BCH: the 8-bit-correcting sector code of the IP8855E pages ---------------------------

void Bch8SectorParity(const u8* sector, u8* parity, CODE_FORM_E form) {
    Imx28BchCode().Encode(sector, kImx28PieceBytes * 8, parity, form);
}
