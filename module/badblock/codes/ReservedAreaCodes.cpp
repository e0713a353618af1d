#include "badblock/codes/ReservedAreaCodes.h"

#include "badblock/codes/CodeSets.h"

#include <cstring>
#include <iterator>

namespace {

// A placement over 16-bit words read as a 16-bit bus buffer holds them (most significant
// byte first): the bit numbers within each word turn round at bit 3.
HammingPlacement ForWidth(const HammingPlacement& lowByteFirst, u8 width) {
    HammingPlacement p = lowByteFirst;
    if (width == 2)
        p.numberXor ^= 0x08;
    return p;
}

} // namespace

// ---- Hamming: the six-byte code over two bit planes ---------------------------------------

namespace {

// n = 16 * word + bit: a plane's column bit m is n's bit m + 1 (its bit 0 picks the plane),
// word-index bit m is n's bit 4 + m.
constexpr HammingPair kMonahansPlanePairs[] = {{1, 0, 11}, {2, 1, 12},  {3, 2, 13},  {4, 3, 14},
                                               {5, 4, 15}, {6, 5, 16},  {7, 6, 17},  {8, 7, 18},
                                               {9, 8, 19}, {10, 9, 20}, {11, 10, 21}};
constexpr u32 kMonahansPlaneBits = 22;

} // namespace

constexpr HammingPlacement kMonahansEvenPlanePlacement = {kMonahansPlanePairs,
                                                          u32(std::size(kMonahansPlanePairs)), 0, 0, 0xAA};
constexpr HammingPlacement kMonahansOddPlanePlacement = {kMonahansPlanePairs,
                                                         u32(std::size(kMonahansPlanePairs)), 0, 0, 0x55};

void ECC_Monahans_6BYTE(const u8* data, u8* ecc, u8 width, CODE_FORM_E form) {
    const u32 even = HammingCode(ForWidth(kMonahansEvenPlanePlacement, width), data, 512, form);
    const u32 odd = HammingCode(ForWidth(kMonahansOddPlanePlacement, width), data, 512, form);
    u64 v = 0;
    for (u32 i = 0; i < kMonahansPlaneBits; ++i)
        v |= u64((even >> i) & 1u) << (2 * i) | u64((odd >> i) & 1u) << (2 * i + 1);
    for (u32 k = 0; k < 6; ++k)
        ecc[k] = u8(v >> (8 * k));
}

// ---- BCH: the 4-bit sector code of the fixed reserve-area tables ----------------------------

namespace {

constexpr u32 kSectorBytes = 512, kChunkBytes = 16, kChunkFreeBytes = 9;

} // namespace

const BchCode& BrcmBchCode() {
    static const BchCode code(BchParams{14, 0x5803, nullptr, 0, 4, false, kBrcmMessageBytes * 8,
                                        BIT_ORDER_MSB_FIRST, false, BIT_ORDER_MSB_FIRST, false});
    return code;
}

void nand_calculate_ecc_BRCM(const u8* msg, u8* parity, CODE_FORM_E form) {
    BrcmBchCode().Encode(msg, parity, form);
}

bool BrcmPageParity(const u8* main, u32 mainBytes, u8* spare, u32 spareBytes, CODE_FORM_E form) {
    // A last partial sector would take its message from past the main area, and a short
    // spare area would take chunks from past its end: such a page is refused whole.
    const u32 sectors = mainBytes / kSectorBytes;
    if (!main || !spare || mainBytes % kSectorBytes != 0 || spareBytes / kChunkBytes < sectors)
        return false;
    u8 msg[kBrcmMessageBytes];
    for (u32 s = 0; s < sectors; ++s) {
        u8* chunk = spare + kChunkBytes * s;
        std::memcpy(msg, main + kSectorBytes * s, kSectorBytes);
        std::memcpy(msg + kSectorBytes, chunk, kChunkFreeBytes);
        nand_calculate_ecc_BRCM(msg, chunk + kChunkFreeBytes, form);
    }
    return true;
}

// ---- BCH: the RBA4BCM table page's sector code ----------------------------------------------

const BchCode& Rba4BcmBchCode() {
    static const BchCode code(BchParams{13, 0x201B, nullptr, 0, 4, false, kBrcmMessageBytes * 8 + 4,
                                        BIT_ORDER_MSB_FIRST, false, BIT_ORDER_MSB_FIRST, true});
    return code;
}

void Rba4BcmSectorCode(const u8* msg, u8* code, CODE_FORM_E form) {
    // The four zero bits behind the message are the top of one more byte.
    u8 padded[kBrcmMessageBytes + 1];
    std::memcpy(padded, msg, kBrcmMessageBytes);
    padded[kBrcmMessageBytes] = 0;
    Rba4BcmBchCode().Encode(padded, code, form);
}

// ---- Reed-Solomon: the 528-byte chunk code ------------------------------------------------

namespace {

constexpr u32 kRs528Symbols = 518, kRs528SpareIn = 6, kRs528CheckBytes = 10;

} // namespace

const ReedSolomonCode& Rs528Code() {
    static const ReedSolomonCode code(
        RsParams{10, 0x409, 1, 1, 8, kRs528Symbols, false, 0, false, true, 0, BIT_ORDER_MSB_FIRST});
    return code;
}

void Rs528ChunkParity(const u8* data, u8* spare, CODE_FORM_E form) {
    u8 message[kRs528Symbols];
    for (u32 i = 0; i < kSectorBytes; i += 2) {
        message[i] = data[i + 1];
        message[i + 1] = data[i];
    }
    for (u32 i = 0; i < kRs528SpareIn; i += 2) {
        message[kSectorBytes + i] = spare[i + 1];
        message[kSectorBytes + i + 1] = spare[i];
    }
    // The packed stream's bytes are the words' high then low bytes: stored pairwise exchanged.
    u8 stream[kRs528CheckBytes];
    Rs528Code().Encode(message, stream, form);
    for (u32 j = 0; j < kRs528CheckBytes; j += 2) {
        spare[kRs528SpareIn + j] = stream[j + 1];
        spare[kRs528SpareIn + j + 1] = stream[j];
    }
}
