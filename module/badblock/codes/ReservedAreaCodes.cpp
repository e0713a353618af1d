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

// A 24-bit code value as its three bytes, low byte first.
void Store3(u32 v, u8* out) {
    out[0] = u8(v);
    out[1] = u8(v >> 8);
    out[2] = u8(v >> 16);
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

// ---- BCH: the boot ROM's code of a 2080-byte block ----------------------------------------

const BchCode& BootRomBchCode() {
    static const BchCode code(BchParams{15, 0x8003, nullptr, 0, 16, false, kBootRomBlockBytes * 8,
                                        BIT_ORDER_LSB_FIRST, true, BIT_ORDER_MSB_FIRST, false});
    return code;
}

void CalBootRomEcc(const u8* data, u8* ecc, CODE_FORM_E form) {
    BootRomBchCode().Encode(data, ecc, form);
}

// ---- Hamming: the 256-byte code of the AtmelECC table page ------------------------------------

namespace {

// The line parity of byte-index bit m (n's bit 3 + m) at bit 2m + 8 / 2m + 9 of a 16-bit
// field whose bytes are exchanged against the SmartMedia order.
constexpr HammingPair kCompute256Pairs[] = {{0, 18, 19}, {1, 20, 21}, {2, 22, 23}, {3, 8, 9},
                                            {4, 10, 11}, {5, 12, 13}, {6, 14, 15}, {7, 0, 1},
                                            {8, 2, 3},   {9, 4, 5},   {10, 6, 7}};
// Each half's bytes exchanged pairwise: byte-index bit 0 turned round.
constexpr HammingPlacement kCompute256ExchangedPlacement = {kCompute256Pairs,
                                                            u32(std::size(kCompute256Pairs)), 0xFFFFFF, 0x08};

} // namespace

constexpr HammingPlacement kCompute256Placement = {kCompute256Pairs, u32(std::size(kCompute256Pairs)),
                                                   0xFFFFFF, 0};

void Compute256(const u8* data256, u8* code3, CODE_FORM_E form) {
    Store3(HammingCode(kCompute256Placement, data256, 256, form), code3);
}

void ECC_Monahans_2_3BByte(const u8* data512, u8* ecc6, CODE_FORM_E form) {
    Store3(HammingCode(kCompute256ExchangedPlacement, data512, 256, form), ecc6);
    Store3(HammingCode(kCompute256ExchangedPlacement, data512 + 256, 256, form), ecc6 + 3);
}

// ---- Hamming: the Motorola table pages' 3-byte code -----------------------------------------

namespace {

// n = 16 * word + position: position bits are n's bits 0-3, word-index bits its bits 4-11.
constexpr HammingPair kMotorolaPairs[] = {{0, 0, 8},   {1, 1, 9},   {2, 2, 10},   {3, 3, 11},
                                          {4, 4, 12},  {5, 5, 13},  {6, 6, 14},   {7, 7, 15},
                                          {8, 16, 20}, {9, 17, 21}, {10, 18, 22}, {11, 19, 23}};

} // namespace

constexpr HammingPlacement kMotorolaEccPlacement = {kMotorolaPairs, u32(std::size(kMotorolaPairs)), 0, 0};

void ECC_Hamming_3BYTE(const u8* data, u8* out, u8 width, CODE_FORM_E form) {
    Store3(HammingCode(ForWidth(kMotorolaEccPlacement, width), data, 512, form), out);
}

// ---- BCH: the 12-bit code of the MP BBT sectors ---------------------------------------------

void Bch12Parity(const u8* message, u8* parity, CODE_FORM_E form) {
    BchEccCode(12)->Encode(message, kBch12MessageBytes * 8, parity, form);
}

// ---- Hamming and CRC: the Lexmark block-0 sector code ---------------------------------------

namespace {

constexpr HammingPair kLexmarkPairs[] = {{0, 16, 0}, {1, 17, 1}, {2, 18, 2},   {3, 19, 3},
                                         {4, 20, 4}, {5, 21, 5}, {6, 22, 6},   {7, 23, 7},
                                         {8, 24, 8}, {9, 25, 9}, {10, 26, 10}, {11, 27, 11}};

} // namespace

constexpr HammingPlacement kLexmarkEccPlacement = {kLexmarkPairs, u32(std::size(kLexmarkPairs)), 0, 0};

void GenerateECCandCRC_512(const u8* message, u32* ecc, u8* crc, CODE_FORM_E form) {
    *ecc = HammingCode(kLexmarkEccPlacement, message, 512, form);
    *crc = u8(kCrc16Mcrf.Compute(message, 512, form));
}
