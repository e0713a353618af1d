/*
 * Turns byte buffers into check codes by handing them to shared encoder cores with fixed
 * parameters. The Hamming functions pass a constexpr placement table to HammingCode and the CRC
 * functions read a constexpr CrcCode, so neither needs any set-up at run time. The Reed-Solomon
 * and BCH encoders are function-local statics, built on the first call and shared by later ones.
 * Where a stored format differs from what a core takes or gives, bytes are swapped, regrouped or
 * complemented around the call. One order of calls matters: initialize_BCH must fill a codeparams
 * record before bch_compute_checks, which accepts only a record pointing at the shared t 8 table.
 */
#include "badblock/codes/CodeSets.h"

#include "ByteOrder.h"

#include <cstring>

// ---- Hamming codes -------------------------------------------------------------------

namespace {

// Takes the array by reference so that its length N is deduced and the pair count cannot drift
// from the table. The placement keeps only a pointer, so the pairs must have static storage, as
// the namespace-scope tables here do.
template <size_t N> constexpr HammingPlacement Placement(const HammingPair (&pairs)[N], u32 complement) {
    return HammingPlacement{pairs, u32(N), complement, 0};
}

// {bit k of n = 8 * byte + bit, output bit for k clear, output bit for k set}
constexpr HammingPair kEccGen3Pairs[] = {{0, 18, 19}, {1, 20, 21}, {2, 22, 23},  {3, 0, 1},
                                         {4, 2, 3},   {5, 4, 5},   {6, 6, 7},    {7, 8, 9},
                                         {8, 10, 11}, {9, 12, 13}, {10, 14, 15}, {11, 16, 17}};
// Differs from kEccGen3Pairs only for n's bits 3 and 4, whose clear and set outputs are exchanged:
// data bit n = 8 counts at output 0 here and at output 1 there.
constexpr HammingPair kMakeEcc512Pairs[] = {{0, 18, 19}, {1, 20, 21}, {2, 22, 23},  {3, 1, 0},
                                            {4, 3, 2},   {5, 4, 5},   {6, 6, 7},    {7, 8, 9},
                                            {8, 10, 11}, {9, 12, 13}, {10, 14, 15}, {11, 16, 17}};
constexpr HammingPair kToolsEccShortPairs[] = {{0, 16, 17}, {1, 18, 19}, {2, 20, 21}, {3, 0, 1}, {4, 2, 3}};
constexpr HammingPair kToolsEccPairs[] = {{0, 16, 17}, {1, 18, 19}, {2, 20, 21}, {3, 0, 1},   {4, 2, 3},
                                          {5, 4, 5},   {6, 6, 7},   {7, 8, 9},   {8, 10, 11}, {9, 12, 13}};
// n = 16 * word + position: position bits are n's bits 0-3, word-index bits its bits 4-11.
constexpr HammingPair kEcc256WordPairs[] = {{0, 16, 17}, {1, 18, 19}, {2, 20, 21},  {3, 22, 23},
                                            {4, 0, 1},   {5, 2, 3},   {6, 4, 5},    {7, 6, 7},
                                            {8, 8, 9},   {9, 10, 11}, {10, 12, 13}, {11, 14, 15}};
// The same twelve entries as kEcc256WordPairs in another order: bit 3 of a position in a
// little-endian 16-bit word is bit 0 of the byte index.
constexpr HammingPair kEcc512BytePairs[] = {{4, 0, 1},   {5, 2, 3},   {6, 4, 5},    {7, 6, 7},
                                            {8, 8, 9},   {9, 10, 11}, {10, 12, 13}, {11, 14, 15},
                                            {0, 16, 17}, {1, 18, 19}, {2, 20, 21},  {3, 22, 23}};
constexpr HammingPair kEcc3BytePairs[] = {{4, 0, 1}, {0, 2, 3}, {1, 4, 5}, {2, 6, 7}, {3, 8, 9}};
// E0-E10 over n's bits 0-10 set; O0 (bit 12) over bit 0 clear, O1 (bit 13) over bit 1 clear.
constexpr HammingPair kSgEcc1Pairs[] = {{0, 12, 0}, {1, 13, 1}, {2, -1, 2}, {3, -1, 3},
                                        {4, -1, 4}, {5, -1, 5}, {6, -1, 6}, {7, -1, 7},
                                        {8, -1, 8}, {9, -1, 9}, {10, -1, 10}};
// n * 65536 + (65535 - n): bit 16 + k is n's bit k, bit k its complement.
constexpr HammingPair kEffsEccPairs[] = {{0, 0, 16},   {1, 1, 17},   {2, 2, 18},   {3, 3, 19},
                                         {4, 4, 20},   {5, 5, 21},   {6, 6, 22},   {7, 7, 23},
                                         {8, 8, 24},   {9, 9, 25},   {10, 10, 26}, {11, 11, 27},
                                         {12, 12, 28}, {13, 13, 29}, {14, 14, 30}, {15, 15, 31}};

} // namespace

constexpr HammingPlacement kEccGen3Placement = Placement(kEccGen3Pairs, 0);
constexpr HammingPlacement kMakeEcc512Placement = Placement(kMakeEcc512Pairs, 0);
constexpr HammingPlacement kToolsEccShortPlacement = Placement(kToolsEccShortPairs, 0);
constexpr HammingPlacement kToolsEccPlacement = Placement(kToolsEccPairs, 0);
constexpr HammingPlacement kEcc256WordPlacement = Placement(kEcc256WordPairs, 0xFFFFFF);
constexpr HammingPlacement kEcc512BytePlacement = Placement(kEcc512BytePairs, 0xFFFFFF);
// Ten outputs, so the complement mask has ten bits; a wider one would set bits above the code.
constexpr HammingPlacement kEcc3BytePlacement = Placement(kEcc3BytePairs, 0x3FF);
constexpr HammingPlacement kEffsEccPlacement = Placement(kEffsEccPairs, 0);
constexpr HammingPlacement kSgEcc1Placement = Placement(kSgEcc1Pairs, 0);

u16 NAND_m_Ecc1Calculate(const u8* data, CODE_FORM_E form) {
    u32 word = HammingCode(kSgEcc1Placement, data, 256, form);
    // The word's own check bit over E1-E10 and O1.
    u32 top = 0;
    // Bits 0 and 12, the two parities over n's bit 0, stay out of the check bit. With only data
    // bit n = 2 set the word is 0x1002; bit 1 alone counts, so bit 15 is set and the result is
    // 0x9002.
    for (u32 k = 1; k <= 10; ++k)
        top ^= (word >> k) & 1u;
    top ^= (word >> 13) & 1u;
    return u16(word | (top << 15));
}

u32 tools_calculate_ecc(const u8* data, u32 len, CODE_FORM_E form) {
    // The longer table must not serve short data: index bits 2-6 are clear in the first four
    // bytes, so odd parity would also set their clear-side outputs. The single byte 0x01 gives
    // 0x150005 with the short table and would give 0x151555 with the long one.
    return HammingCode(len > 4 ? kToolsEccPlacement : kToolsEccShortPlacement, data, len, form);
}

u32 make_ecc_256word(const u8* data, CODE_FORM_E form) {
    return HammingCode(kEcc256WordPlacement, data, 512, form);
}

u32 make_ecc_512byte(const u8* data, CODE_FORM_E form) {
    return HammingCode(kEcc512BytePlacement, data, 512, form);
}

u32 make_ecc_3byte(const u8* data, CODE_FORM_E form) {
    return HammingCode(kEcc3BytePlacement, data, 3, form);
}

u32 CalculateECC_SpareArea(const u8* data, u32 len, CODE_FORM_E form) {
    // 8192 bytes hold 65536 bits, the most that sixteen number bits can tell apart. A lone set bit
    // n = 1 gives 0x0001FFFE.
    return HammingCode(kEffsEccPlacement, data, len < 8192 ? len : 8192, form);
}

// ---- CRCs ----------------------------------------------------------------------------

constexpr CrcCode kPalmOneCrc(CrcParams{32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF, true});
// The register starts at 1 in the shifted-right form: 0x80000000 unreflected.
constexpr CrcCode kEffsCrc(CrcParams{32, 0x00011021, 0x80000000, true, true, 0, false});
constexpr CrcCode kBtssCrc16(CrcParams{16, 0x8005, 0x4F4E, false, false, 0, false});

u32 calc_crc(const u8* data, u32 len, CODE_FORM_E form) {
    return kPalmOneCrc.Compute(data, len, form);
}

u32 CalculateECC_Page63_CRC32(const u8* data, u32 len, CODE_FORM_E form) {
    return kEffsCrc.Compute(data, len, form);
}

u16 BtssCrc16(const u8* data, u32 len, CODE_FORM_E form) {
    return u16(kBtssCrc16.Compute(data, len, form));
}

// ---- CRCs and sums of the file-system schemes ---------------------------------------------

constexpr CrcCode kCrc32Ieee(CrcParams{32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, false});
constexpr CrcCode kUbiHdrCrc(CrcParams{32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0, false});

u32 Crc32Ieee(const u8* data, u32 len, CODE_FORM_E form) {
    return kCrc32Ieee.Compute(data, len, form);
}

u32 UbiHdrCrc(const u8* data, u32 len, CODE_FORM_E form) {
    return kUbiHdrCrc.Compute(data, len, form);
}

namespace {

// Entry v of the MSB-first table, one bit at a time.
u32 MsbFirstRow(u32 v, u32 polynomial) {
    // v enters at the top of the register, and eight shifts carry it out. For v = 1 seven shifts
    // give 0x80000000 and the eighth drops that bit and leaves the polynomial itself, 0x04C11DB7.
    u32 r = v << 24;
    for (u32 k = 0; k < 8; ++k)
        r = (r & 0x80000000u) ? (r << 1) ^ polynomial : r << 1;
    return r;
}

} // namespace

u32 crc32word(const u8* data, u32 bytes, CODE_FORM_E form) {
    // Tested before the first load, which reads four bytes unconditionally.
    if (bytes == 0 || bytes % 4 != 0)
        return 0xFFFFFFFF;
    const u32* table = kPalmOneCrc.Table();
    const u32 polynomial = kPalmOneCrc.Params().polynomial;
    u32 c = ~LoadLE32(data);
    // Word 0 is already in c, so the loop starts at the second word. With 4 bytes it does not run
    // and the two complements cancel: the result is W0 itself.
    for (u32 k = 4; k < bytes; k += 4) {
        // Four byte steps push the whole old register out before the next word comes in. If W0 is
        // 0xFFFFFFFF, c starts at 0 and stays 0 through the steps, so two words give NOT W1.
        for (u32 s = 0; s < 4; ++s)
            c = (form == CODE_FORM_TABLE ? table[c & 0xFF] : MsbFirstRow(c & 0xFF, polynomial)) ^ (c >> 8);
        c ^= LoadLE32(data + k);
    }
    return ~c;
}

u32 WordSum32LE(const u8* data, u32 words) {
    u32 sum = 0;
    for (u32 k = 0; k < words; ++k)
        sum += LoadLE32(data + 4 * k);
    return sum;
}

// ---- Reed-Solomon --------------------------------------------------------------------

const ReedSolomonCode& PantechRsCode() {
    // Built once, on the first call, and handed out by reference, so callers must not keep a
    // changed or private copy. Six 10-bit check symbols and the four leading zero bits make 64
    // bits, the 8 bytes written.
    static const ReedSolomonCode code(
        RsParams{10, 0x409, 0, 1, 6, 520, true, 2, false, false, 4, BIT_ORDER_MSB_FIRST});
    return code;
}

void shm_gen_ecc520(const u8* data, u8* out, CODE_FORM_E form) {
    PantechRsCode().Encode(data, out, form);
}

const ReedSolomonCode& Rs520Code() {
    // Eight 10-bit check symbols fill 80 bits, exactly 10 bytes, so no pad bits are needed.
    static const ReedSolomonCode code(
        RsParams{10, 0x409, 1, 1, 8, 512, false, 0, true, false, 0, BIT_ORDER_LSB_FIRST});
    return code;
}

void Rs520Checks(const u8* sector, u8* out, CODE_FORM_E form) {
    Rs520Code().Encode(sector, out, form);
}

const ReedSolomonCode& NfcRs9Code() {
    static const ReedSolomonCode code(
        RsParams{9, 0x211, 1, 1, 8, 462, false, 0, false, false, 0, BIT_ORDER_LSB_FIRST});
    return code;
}

namespace {

constexpr u32 kNfcCoveredBytes = 519;
// 462 symbols of 9 bits take 4158 bits, while 519 bytes hold 4152; the six missing ones are bits
// 0-5 of byte 519.
constexpr u32 kNfcSymbols = 462;

} // namespace

// Byte 519 is read when fullLastSymbol is set, and it is also where the first check byte belongs,
// so the value it holds on entry enters the parity. The chunk is copied in full before out is
// written, so out may point into it.
void NfcChunkParity(const u8* chunk, u8* out, bool fullLastSymbol, CODE_FORM_E form) {
    // 520 complemented bytes: the 519 covered ones and byte 519, whose bits only the
    // full last symbol takes.
    u8 stream[kNfcCoveredBytes + 1];
    for (u32 k = 0; k < kNfcCoveredBytes; ++k)
        stream[k] = u8(~chunk[k]);
    // A byte left out counts as plain 0, not as a complemented one, so the top six bits of the
    // last symbol are zero.
    stream[kNfcCoveredBytes] = fullLastSymbol ? u8(~chunk[kNfcCoveredBytes]) : 0;
    u32 symbols[kNfcSymbols];
    for (u32 k = 0; k < kNfcSymbols; ++k) {
        // The earliest stream bit becomes the symbol's lowest. Symbol 1 takes stream bits 9-17:
        // bits 1-7 of byte 1 at its bits 0-6, then bits 0-1 of byte 2 at its bits 7-8.
        u32 v = 0;
        for (u32 b = 0; b < 9; ++b)
            v |= codes::StreamBit(stream, 9 * k + b, BIT_ORDER_LSB_FIRST) << b;
        symbols[k] = v;
    }
    u32 checks[8];
    NfcRs9Code().EncodeSymbols(symbols, kNfcSymbols, checks, form);
    NfcRs9Code().Pack(checks, out);
    // Undoes the complement of the input: a chunk of 0xFF bytes becomes a zero message with zero
    // parity, and its check bytes come out as 0xFF too.
    for (u32 q = 0; q < 9; ++q)
        out[q] = u8(~out[q]);
}

void ComputeNFC_ECC_IMX25(const u8* page, u8* ecc, int chunkOffset) {
    NfcChunkParity(page + chunkOffset, ecc, false);
}

void ComputeNFC_ECC_IMX35(const u8* page, u8* ecc, int chunkOffset) {
    NfcChunkParity(page + chunkOffset, ecc, true);
}

void calc_spare(int n, const u32* parity, u8* out) {
    // Eight 9-bit symbols fill 9 bytes, the only size handled; for any other n out is left
    // untouched.
    if (n != 4)
        return;
    // Pack is given the highest coefficient first, as in NfcChunkParity, while parity starts with
    // the lowest, so the order is turned round. out is the start of the chunk, not of its check
    // bytes.
    u32 checks[8];
    for (u32 k = 0; k < 8; ++k)
        checks[k] = parity[7 - k]; // the highest first
    NfcRs9Code().Pack(checks, out + 519);
    for (u32 q = 0; q < 9; ++q)
        out[519 + q] = u8(~out[519 + q]);
}

void parity_code(char c, int* bits) {
    const u8 v = u8(c);
    // Must be cleared first, since the loop folds each bit into it; bits needs room for nine ints.
    // For c = 0x07 the three set bits leave bits[8] at 1.
    bits[8] = 0;
    for (int k = 0; k < 8; ++k) {
        bits[k] = (v >> k) & 1;
        bits[8] ^= bits[k];
    }
}

// ---- BCH -----------------------------------------------------------------------------

namespace {

// The null generator makes BchCode derive g(x) from t. The 4096 message bits apply only to the
// Encode form without a length; RomCode and L5000ChunkChecks use the same codes with bit counts of
// their own.
BchParams Gf13Sector(u32 t) {
    return BchParams{
        13, 0x201B, nullptr, 0, t, false, 4096, BIT_ORDER_MSB_FIRST, false, BIT_ORDER_MSB_FIRST, false};
}

} // namespace

const BchCode* BchEccCode(u32 t) {
    // All three codes are built on the first call, whatever t it asks for. Their addresses and
    // tables then stay fixed, which the pointer comparison in bch_compute_checks relies on.
    static const BchCode t4(Gf13Sector(4));
    static const BchCode t8(Gf13Sector(8));
    static const BchCode t12(Gf13Sector(12));
    switch (t) {
    case 4:
        return &t4;
    case 8:
        return &t8;
    case 12:
        return &t12;
    default:
        return nullptr;
    }
}

int bch_ecc(const u8* data, int len, u8* out, int parityBytes, int t, CODE_FORM_E form) {
    // A negative t is turned away before the conversion to unsigned.
    const BchCode* code = t > 0 ? BchEccCode(u32(t)) : nullptr;
    // The length formula gives 512 for each t: at t 8, (104 - 104 + 4096) / 8; at t 4, (56 - 52 +
    // 4096) / 8 = 4100 / 8, where the division drops the four pad bits.
    if (!code || !code->Valid() || !data || !out || parityBytes != int(code->ParityBytes()) ||
        len != (8 * parityBytes - 13 * t + 4096) / 8)
        return -1;
    code->Encode(data, out, form);
    return 0;
}

const BchCode& Ecc13BCode() {
    // Same field and t as bch_ecc's t 8 code, hence the same generator; the bit orders and the
    // low-first remainder make the stored bytes differ.
    static const BchCode code(BchParams{13, 0x201B, nullptr, 0, 8, false, 515 * 8, BIT_ORDER_LSB_FIRST, true,
                                        BIT_ORDER_LSB_FIRST, false});
    return code;
}

int Ecc_13B_BCH(const u8* data, u8* parity, int len, CODE_FORM_E form) {
    const BchCode& code = Ecc13BCode();
    u8 copy[1024];
    // len < 3 is tested first, so the later conversions to unsigned see no negative value, and the
    // buffer limit comes before the multiplication. With 104 parity bits the longest length that
    // passes is 1009, as len must be odd.
    if (!data || !parity || len < 3 || (len - 3) % 2 != 0 || u32(len) > sizeof copy ||
        u32(len) * 8 + code.Degree() > 8191)
        return -1;
    // The reordering goes into a local copy, so the caller's data stay as they are. For len 515
    // body is 512, and bytes 512 and 514 change places around byte 513.
    const u32 body = u32(len) - 3;
    for (u32 i = 0; i < body; i += 2) {
        copy[i] = data[i + 1];
        copy[i + 1] = data[i];
    }
    copy[body] = data[body + 2];
    copy[body + 1] = data[body + 1];
    copy[body + 2] = data[body];
    code.Encode(copy, u32(len) * 8, parity, form);
    return 0;
}

const BchCode& SnsBchCode() {
    // 1033 bytes are 8264 bits, more than the 8191 a code over GF(2^13) can hold, hence the field
    // of 2^14.
    static const BchCode code(BchParams{14, 0x4443, nullptr, 0, 12, false, 1033 * 8, BIT_ORDER_LSB_FIRST,
                                        false, BIT_ORDER_LSB_FIRST, false});
    return code;
}

void iGenBch(const u8* message, u8* parity, CODE_FORM_E form) {
    SnsBchCode().Encode(message, parity, form);
}

const BchCode& Bch18Code() {
    // 1024 bytes are 8192 bits, one above the GF(2^13) limit before any parity is added.
    static const BchCode code(BchParams{14, 0x402B, nullptr, 0, 18, false, 1024 * 8, BIT_ORDER_LSB_FIRST,
                                        false, BIT_ORDER_LSB_FIRST, false});
    return code;
}

void Ecc_bch_1kIn_Out32Byte(const u8* piece, u8* parity, CODE_FORM_E form) {
    Bch18Code().Encode(piece, parity, form);
}

int initialize_BCH(codeparams* code, decparams* dec) {
    (void)dec; // the encoder has no use for the decoder's record
    const BchCode& bch = *BchEccCode(8);
    // These figures restate the t 8 code and must change with it: 104 = 13 * 8 parity bits, 4200 =
    // 4096 + 104 code bits, 525 = 512 + 13 bytes. bch_compute_checks reads data_bits and
    // check_bytes back from here.
    code->gf_m = 13;
    code->num_roots = 16;
    code->parity_bits = 104;
    code->root_slots = 17;
    code->t_correct = 8;
    code->data_bits = 4096;
    code->code_bits = 4200;
    code->first_root = 1;
    code->code_bytes = 525;
    code->data_bytes = 512;
    code->check_bytes = 13;
    code->total_bytes = 525;
    code->payload_bytes = 512;
    // Row 1 of the table is x^104 mod g(x): g(x) below its leading term. Taken from there,
    // the record is filled without building anything.
    std::memcpy(code->genpoly, bch.Table() + bch.ParityBytes(), sizeof code->genpoly);
    code->lut_rows = 256;
    code->lut_row_bytes = 13;
    code->bits_per_step = 8;
    // Borrowed from the shared code object: the record does not own the table and must not free
    // it.
    code->lut = bch.Table();
    code->field_order = 8191;
    return 0;
}

int bch_compute_checks(codeparams* code, const u8* data, u8* checks) {
    // The record must point at the code's own table, with its row length, and ask for no
    // more data than the code covers.
    const BchCode& bch = *BchEccCode(8);
    // The sum is taken in 64 bits so that a huge data_bits cannot wrap past the limit; the largest
    // count accepted is 8080 bits, or 1010 bytes.
    if (!code || !data || !checks || code->lut != bch.Table() || code->check_bytes != bch.ParityBytes() ||
        code->data_bits % 8 != 0 || u64(code->data_bits) + bch.Degree() > 8191)
        return -1;
    // checks itself serves as the shift register and must start at zero, so it must not overlap
    // data. As 104 is a multiple of 8, the register carries no pad and already holds the finished
    // parity.
    std::memset(checks, 0, code->check_bytes);
    BchTableSteps(code->lut, code->check_bytes, data, code->data_bits / 8, checks);
    return 0;
}

// ---- Hamming: the MPF MECC table chunk code ------------------------------------------

namespace {
// O bits 0-7 at 8-15 and 8-11 at 0-3; E bits 0-7 at 24-31 and 8-11 at 16-19.
constexpr HammingPair kMeccV1Pairs[] = {{0, 24, 8},  {1, 25, 9},  {2, 26, 10}, {3, 27, 11},
                                        {4, 28, 12}, {5, 29, 13}, {6, 30, 14}, {7, 31, 15},
                                        {8, 16, 0},  {9, 17, 1},  {10, 18, 2}, {11, 19, 3}};
} // namespace

// The pairs use 24 outputs but the mask inverts all 32 bits, which is what sets the unused bits
// 4-7 and 20-23.
constexpr HammingPlacement kMeccV1Placement = Placement(kMeccV1Pairs, 0xFFFFFFFF);

void ComputeECC_V1(const u8* data, u8* code, int offset, CODE_FORM_E form) {
    const u32 v = HammingCode(kMeccV1Placement, data + offset, 512, form);
    for (u32 k = 0; k < 4; ++k)
        code[k] = u8(v >> (8 * k));
}

// ---- Hamming: the SmartMedia code of a 256-byte chunk -----------------------------------

namespace {
// kEccGen3Pairs without the entry for n's bit 11: 256 bytes need only eight index bits, so outputs
// 16 and 17 stay unused.
constexpr HammingPair kSmartMediaPairs[] = {{0, 18, 19}, {1, 20, 21}, {2, 22, 23}, {3, 0, 1},
                                            {4, 2, 3},   {5, 4, 5},   {6, 6, 7},   {7, 8, 9},
                                            {8, 10, 11}, {9, 12, 13}, {10, 14, 15}};
} // namespace

constexpr HammingPlacement kSmartMediaPlacement = Placement(kSmartMediaPairs, 0xFFFFFF);

u32 SmartMediaEcc21(const u8* data, CODE_FORM_E form) {
    return HammingCode(kSmartMediaPlacement, data, 256, form);
}

bool L5000ChunkChecks(const u8* data, u32 len, u8* out, CODE_FORM_E form) {
    const BchCode* code = BchEccCode(4);
    // Keeps len * 8 from wrapping: 0x20000000 bytes would otherwise become a message of 0 bits.
    // Lengths that pass here but exceed the code are refused by Encode.
    if (!code || !data || !out || len > 0xFFFFFFFFu / 8)
        return false;
    return code->Encode(data, len * 8, out, form);
}

// ---- CRCs and sums of the reserved-area table pages -------------------------------------

constexpr CrcCode kCrc16Mcrf(CrcParams{16, 0x1021, 0xFFFF, true, true, 0, false});

u32 ByteSum32(const u8* data, u32 len) {
    // Exact up to 16843009 bytes, even if all are 0xFF; beyond that the sum can wrap modulo 2^32.
    u32 sum = 0;
    for (u32 i = 0; i < len; ++i)
        sum += data[i];
    return sum;
}
