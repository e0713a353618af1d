// The check codes of the bad-block schemes, each as the named parameter set its scheme
// calls. Every set is one of the library's cores (Hamming.h, Crc.h, Bch.h, ReedSolomon.h)
// with fixed parameters; where a value lands in the page is the scheme's business. The
// code objects are built once, on first use, and shared; the last argument picks the
// bit-serial form, which gives the same result (tests and benchmarks).
#pragma once

#include "badblock/codes/Bch.h"
#include "badblock/codes/Crc.h"
#include "badblock/codes/Hamming.h"
#include "badblock/codes/ReedSolomon.h"

// ---- Hamming codes -------------------------------------------------------------------

// The framework's 3-byte sector code (EccGen3, EccGen_S), uncomplemented: bits 0-17 the
// line parities LP00-LP17 of byte-index bits 0-8, bits 18-23 the column parities CP0-CP5;
// the value's low byte is the first code byte.
extern const HammingPlacement kEccGen3Placement;
// make_ecc_512's: the same with LP00/LP01 and LP02/LP03 exchanged.
extern const HammingPlacement kMakeEcc512Placement;

// The management-page and address code word: line parities of byte-index bits 0-1, and
// 2-6 only when len is above 4, at bits 0-13; column parities CP0-CP5 at bits 16-21; not
// complemented. len is at most 255. The scheme stores 00, CP, LP high, LP low.
u32 tools_calculate_ecc(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kToolsEccShortPlacement; // len <= 4
extern const HammingPlacement kToolsEccPlacement;      // len > 4

// 256 little-endian 16-bit words (512 bytes): bits 2k/2k+1 word-index bit k clear/set,
// bits 16+2k/17+2k position-in-word bit k; complemented; 24 bits, stored low byte first.
u32 make_ecc_256word(const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kEcc256WordPlacement;

// 512 bytes: bits 2(j-1)/2j-1 byte-index bit j (1-8), 16+2j/17+2j bit-position bit j
// (0-2), 22/23 byte-index bit 0; complemented; 24 bits, stored low byte first.
u32 make_ecc_512byte(const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kEcc512BytePlacement;

// 3 bytes: bits 0/1 byte-index bit 1, 2-7 the bit positions, 8/9 byte-index bit 0;
// complemented; 10 bits, stored low byte first.
u32 make_ecc_3byte(const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kEcc3BytePlacement;

// The SG table pages' word over 256 bytes: bits 0-10 the parities over the data bits
// whose number n has bit k set (k = 0-10), bit 12 over n even, bit 13 over n's bit 1
// clear, bit 15 the XOR of the word's bits 1-10 and 13; bits 11 and 14 zero. Stored low
// byte first.
u16 NAND_m_Ecc1Calculate(const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kSgEcc1Placement;

// The list page's spare-area code: the XOR over every set data bit n = 8 * byte + bit of
// n * 65536 + (65535 - n). len is at most 8192 (bit numbers below 65536); longer data
// counts its first 8192 bytes.
u32 CalculateECC_SpareArea(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kEffsEccPlacement;

// ---- CRCs ----------------------------------------------------------------------------

// The table page's CRC-32: register-fed, MSB first, polynomial 0x04C11DB7, the first
// four bytes loaded big-endian XOR 0xFFFFFFFF, result XOR 0xFFFFFFFF (CRC-32/BZIP2 of all
// but the last four bytes, XOR those read big-endian); stored little-endian.
u32 calc_crc(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const CrcCode kPalmOneCrc;

// The list page's CRC: register 1, bytes bit 0 first, shifted right with 0x84088000
// (polynomial 0x00011021 reflected), no final XOR; stored little-endian.
u32 CalculateECC_Page63_CRC32(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const CrcCode kEffsCrc;

// The table and status pages' CRC-16: polynomial 0x8005, initial 0x4F4E, MSB first, no
// reflection, no final XOR; stored low byte first.
u16 BtssCrc16(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const CrcCode kBtssCrc16;

// ---- CRCs and sums of the file-system schemes ---------------------------------------------

// CRC-32 of IEEE 802.3 (zlib's crc32): polynomial 0x04C11DB7 reflected, register
// 0xFFFFFFFF, result complemented. The FlashFX bad-block map's check, taken while its own
// field (bytes 44-47) is zero and stored there little-endian.
u32 Crc32Ieee(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const CrcCode kCrc32Ieee;

// The UBI header CRC: the same register without the final complement (zlib's crc32
// complemented), over an erase-counter header's bytes 0-59, stored big-endian at 60.
u32 UbiHdrCrc(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE);
extern const CrcCode kUbiHdrCrc;

// The ZIMG block head's word check over bytes / 4 little-endian 32-bit words W0 ..: c = NOT
// W0, then for each later word four steps c = T[c & 0xFF] ^ (c >> 8) and c ^= Wk; the
// result NOT c. T is calc_crc's MSB-first table of 0x04C11DB7, run the reflected way, and
// the last word is never shifted through: no CRC of the bytes. 0xFFFFFFFF when bytes is not
// a multiple of 4, and for 0 bytes (there is no W0 to start from).
u32 crc32word(const u8* data, u32 bytes, CODE_FORM_E form = CODE_FORM_TABLE);

// The sum modulo 2^32 of `words` little-endian 32-bit words (the HiFFS map pages' checksum
// over their first 127).
u32 WordSum32LE(const u8* data, u32 words);

// ---- Reed-Solomon --------------------------------------------------------------------

// The system block's sector code: 520 bytes to 8. GF(2^10) 0x409, g(x) = (x + 1)(x +
// alpha) .. (x + alpha^5); each byte a symbol with byte bits 0-7 at symbol bits 9-2;
// check symbols r0 (highest) to r5, each bit 0 first, most significant bit first after
// four zero bits.
void shm_gen_ecc520(const u8* data, u8* out, CODE_FORM_E form = CODE_FORM_TABLE);
const ReedSolomonCode& PantechRsCode();

// RS(520,512) of the bad-block table sectors: 512 bytes to 10. GF(2^10) 0x409, g(x) =
// (x + alpha) .. (x + alpha^8); byte 0 the coefficient of x^519; check symbols w0 (x^0)
// to w7, each bit 0 first, least significant bit first.
void Rs520Checks(const u8* sector, u8* out, CODE_FORM_E form = CODE_FORM_TABLE);
const ReedSolomonCode& Rs520Code();

// The NFC table chunk code: GF(2^9) 0x211, g(x) = (x + alpha) .. (x + alpha^8). A chunk's
// bytes 0-518 complemented form one bit stream (byte k's bit j at 8k + j), cut into 462
// 9-bit symbols from bit 0 up, the first symbol the highest coefficient; the last symbol
// takes the stream's last 3 bits (fullLastSymbol false: byte 519 left out) or 3 bits plus
// bits 0-5 of byte 519 (true). The 8 check symbols p7 (highest) .. p0, each from bit 0
// up, make a 72-bit stream laid into 9 bytes bit 0 first, each complemented; they belong
// at chunk bytes 519-527.
void NfcChunkParity(const u8* chunk, u8* out, bool fullLastSymbol, CODE_FORM_E form = CODE_FORM_TABLE);
const ReedSolomonCode& NfcRs9Code();
// The chunk at page + chunkOffset, its last symbol of 3 bits (IMX25) or 9 (IMX35); the
// nine check bytes to ecc, the page unchanged.
void ComputeNFC_ECC_IMX25(const u8* page, u8* ecc, int chunkOffset);
void ComputeNFC_ECC_IMX35(const u8* page, u8* ecc, int chunkOffset);
// 2n check symbols (parity[0] = p0 .. parity[2n - 1], the highest) packed as above into
// 9n / 4 complemented bytes at out[519 ..]; n is 4 for the chunk code (any other: nothing).
void calc_spare(int n, const u32* parity, u8* out);
// bits[k] = bit k of c for k 0-7, bits[8] their exclusive-or.
void parity_code(char c, int* bits);

// ---- BCH -----------------------------------------------------------------------------

// The partition head's sector code: GF(2^13) 0x201B, t 4, 8 or 12 (parity bytes 7, 13,
// 20), 512 bytes read bit 7 first from x^4095 down, remainder from its highest
// coefficient, most significant bit first, zero pad bits at the end. Returns -1 and
// writes nothing for a t without generator, a parity byte count other than t's, or a
// data length other than (8 * parity bytes - 13t + 4096) / 8; else 0.
int bch_ecc(const u8* data, int len, u8* out, int parityBytes, int t, CODE_FORM_E form = CODE_FORM_TABLE);
// bch_ecc's code for t, null when there is none.
const BchCode* BchEccCode(u32 t);

// The table blocks' sector code: the code of bch_ecc with t 8, over the len bytes after
// exchanging the two bytes of every 16-bit pair of the first len - 3 and bytes 0 and 2 of
// the last 3 (the scheme's 512 + 3 spare bytes: len 515); each byte bit 0 first; parity
// byte j = remainder bits 8j .. 8j + 7, bit 8j lowest (13 bytes). Returns -1 and writes
// nothing when len - 3 is odd or negative or the message is too long for the code.
int Ecc_13B_BCH(const u8* data, u8* parity, int len, CODE_FORM_E form = CODE_FORM_TABLE);
const BchCode& Ecc13BCode();

// The SNS chunk code: 1033 bytes (1024 data, 9 spare bytes) to 21. GF(2^14) 0x4443,
// t 12; each byte bit 0 first, the first bit the coefficient of x^8263; parity from x^167
// down, least significant bit first.
void iGenBch(const u8* message, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE);
const BchCode& SnsBchCode();

// The 1 KiB page code of the SG and ST tables: GF(2^14) 0x402B, t 18 (degree 252), 1024
// bytes each bit 0 first, the first bit the coefficient of x^8191; parity from x^251
// down, least significant bit first, 32 bytes with bits 4-7 of the last one zero.
void Ecc_bch_1kIn_Out32Byte(const u8* piece, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE);
const BchCode& Bch18Code();

// The BTSS pages' encoder record and its two entries over bch_ecc's t 8 code: the table
// the record points at is the code's shared one.
struct codeparams {
    u32 gf_m;
    u32 num_roots;
    u32 parity_bits;
    u32 root_slots;
    u32 t_correct;
    u32 data_bits;
    u32 code_bits;
    u32 first_root;
    u32 code_bytes;
    u32 data_bytes;
    u32 check_bytes;
    u32 total_bytes;
    u32 payload_bytes;
    u8 genpoly[13]; // g(x) below x^104, most significant first
    u32 lut_rows;
    u32 lut_row_bytes;
    u32 bits_per_step;
    const u8* lut; // 256 rows of check_bytes: row v = v(x) * x^104 mod g(x)
    u32 field_order;
};

// The decoder's record; there is no decoder, and the encoder never touches it.
struct decparams {
    u32 reserved;
};

// Fills every field of code; dec is left alone. Returns 0.
int initialize_BCH(codeparams* code, decparams* dec);
// The check_bytes check bytes of data_bits / 8 bytes at data into checks, through the
// record's table. Returns 0; -1 (nothing written) for a record initialize_BCH did not fill.
int bch_compute_checks(codeparams* code, const u8* data, u8* checks);

// ---- Hamming: the MPF MECC table chunk code ------------------------------------------

// 512 bytes at data + offset to 4 bytes at code: the 24 parities of the bit numbers n =
// 8 * byte + bit, E over n's bits 0-11 clear and O over them set, stored as NOT(O >> 8),
// NOT(O & 0xFF), NOT(E >> 8), NOT(E & 0xFF) (upper nibbles of the first and third bytes
// always 1). As a u32 the first code byte is the low byte.
void ComputeECC_V1(const u8* data, u8* code, int offset, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kMeccV1Placement;

// ---- Hamming: the SmartMedia code of a 256-byte chunk -----------------------------------

// Line parities LP00-LP15 of byte-index bits 0-7 at bits 0-15, column parities CP0-CP5 at
// bits 18-23, all complemented (bits 16-17 always 1). As a u32 the first code byte is the
// low byte: 256 bytes of 0x00 or 0xFF give FF FF FF.
u32 SmartMediaEcc21(const u8* data, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kSmartMediaPlacement;

// ---- BCH: the L5000 controller's chunk code ---------------------------------------------

// bch_ecc's t 4 code (GF(2^13) 0x201B, g(x) = x^52 + 0x4523043AB86AB) over len bytes, a
// shortened message: bit 7 of the first byte the highest coefficient, the 52 remainder bits
// most significant first into 7 bytes, the last four bits 0, no inversion. The controller
// covers each 512-byte data chunk and its 29 spare bytes this way: 512 bytes of 0xFF give
// D7 EC 33 C6 69 53 80, 29 give 13 42 A4 88 A1 01 D0. False (nothing written) for a
// message too long for the code (above 1017 bytes).
bool L5000ChunkChecks(const u8* data, u32 len, u8* out, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- CRCs and sums of the reserved-area table pages -------------------------------------

// The Lexmark block-0 sector code's CRC (CRC-16/MCRF4XX): polynomial 0x1021 reflected,
// initial 0xFFFF, no final XOR; the scheme keeps its low byte.
extern const CrcCode kCrc16Mcrf;

// The plain 32-bit sum of len bytes taken as unsigned numbers (the GXO table page's
// checksums; its spare sum keeps the low 16 bits).
u32 ByteSum32(const u8* data, u32 len);
