// The check codes of the reserved-area and remapping schemes' table pages, each as the
// named parameter set its schemes call, on the library's Hamming, BCH and Reed-Solomon
// cores. Where a code lands in the page is the scheme's business, except for the page
// entries that fill a whole spare area by a fixed chunk layout.
#pragma once

#include "badblock/codes/Bch.h"
#include "badblock/codes/Hamming.h"
#include "badblock/codes/ReedSolomon.h"

// ---- Hamming: the six-byte code over two bit planes ---------------------------------------

// 512 bytes as 256 16-bit words (width 2: high byte first, as a 16-bit bus buffer holds
// them; any other width low byte first), each word split into its even bits (plane E) and
// its odd bits (plane O). Per plane 22 parities in the order CP0 CP2 CP4 LP0 LP2 .. LP14
// CP1 CP3 CP5 LP1 LP3 .. LP15 (CP over the plane's column bits, LP over the word-index
// bits); sequence bit i of E goes to bit 2i, of O to bit 2i + 1 of a 44-bit value stored
// low byte first in six bytes (the top four bits zero); not complemented. 512 bytes of 0x00 or 0xFF
// give six zero bytes.
void ECC_Monahans_6BYTE(const u8* data, u8* ecc, u8 width, CODE_FORM_E form = CODE_FORM_TABLE);
// The two planes over bytes numbered as width 1 reads them.
extern const HammingPlacement kMonahansEvenPlanePlacement;
extern const HammingPlacement kMonahansOddPlanePlacement;

// ---- BCH: the 4-bit sector code of the fixed reserve-area tables ----------------------------

// GF(2^14) with x^14 + x^12 + x^11 + x + 1 (0x5803), t 4: g(x) = m1 m3 m5 m7, degree 56.
// The message is 521 bytes (a 512-byte sector and the first nine bytes of its 16-byte
// spare chunk), bit 7 of byte 0 the highest coefficient; the parity r55 .. r0, most
// significant bit first, in seven bytes.
constexpr u32 kBrcmMessageBytes = 521, kBrcmParityBytes = 7;
const BchCode& BrcmBchCode();
void nand_calculate_ecc_BRCM(const u8* msg, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE);
// The whole page: for each 512-byte sector s of the main area, the code of the sector and
// bytes 0-8 of the spare chunk at spare + 16 s into bytes 9-15 of that chunk; nothing else
// changes. False, nothing written, when the main area is not a whole number of sectors or
// the spare area holds fewer than 16 bytes a sector.
bool BrcmPageParity(const u8* main, u32 mainBytes, u8* spare, u32 spareBytes,
                    CODE_FORM_E form = CODE_FORM_TABLE);

// ---- BCH: the RBA4BCM table page's sector code ----------------------------------------------

// bch_ecc's t 4 code (GF(2^13) 0x201B, degree 52) over a 521-byte message followed by four
// zero bits (4172 bits), bit 7 of byte 0 first; the seven code bytes are four zero bits and
// then r51 .. r0, most significant first. The scheme's message is the sector and nine 0xFF.
const BchCode& Rba4BcmBchCode();
void Rba4BcmSectorCode(const u8* msg, u8* code, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- Reed-Solomon: the 528-byte chunk code ------------------------------------------------

// The code of Rs520Code (GF(2^10) 0x409, g(x) = (x + alpha) .. (x + alpha^8)) over 518
// symbols: the 512 data bytes and spare bytes 0-5 taken in pairs, high byte first (d1 d0
// d3 d2 .. s5 s4), one byte a symbol. The check symbols p7 .. p0, each most significant
// bit first, make an 80-bit stream cut into five 16-bit words stored low byte first at
// spare bytes 6-15. Reads data[0..511] and spare[0..5].
const ReedSolomonCode& Rs528Code();
void Rs528ChunkParity(const u8* data, u8* spare, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- BCH: the boot ROM's code of a 2080-byte block ----------------------------------------

// GF(2^15) x^15 + x + 1, t 16: g(x) = m1 m3 .. m31, degree 240 (139 terms). The message is
// 2080 bytes, bit 0 of byte 0 the highest coefficient (each byte from bit 0 up); parity
// byte j bit k = r[8j + 7 - k], the remainder from x^0 up, most significant bit first.
constexpr u32 kBootRomBlockBytes = 2080, kBootRomParityBytes = 30;
const BchCode& BootRomBchCode();
void CalBootRomEcc(const u8* data, u8* ecc, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- Hamming: the 256-byte code of the AtmelECC table page ------------------------------------

// The SmartMedia code of 256 bytes (line parities of byte-index bits 0-7, column parities
// over the bit positions, complemented) with its two line-parity bytes exchanged: byte 0
// LP15 .. LP08, byte 1 LP07 .. LP00, byte 2 CP5 .. CP0 and two 1 bits. 3 bytes.
void Compute256(const u8* data256, u8* code3, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kCompute256Placement;
// Six bytes for 512: Compute256 of each half after exchanging the two bytes of every pair
// (the input is left as it is).
void ECC_Monahans_2_3BByte(const u8* data512, u8* ecc6, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- Hamming: the Motorola table pages' 3-byte code -----------------------------------------

// 512 bytes as 256 16-bit words (width 2 high byte first, any other width low byte first):
// out[0] bit m (0-3) the parity of the bits whose position in the word has bit m clear,
// bit 4 + m that of the words whose index has bit m clear; out[1] the same with the bits
// set; out[2] bits 0-3 / 4-7 over word-index bits 4-7 clear / set. Not complemented.
void ECC_Hamming_3BYTE(const u8* data, u8* out, u8 width, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kMotorolaEccPlacement;

// ---- BCH: the 12-bit code of the MP BBT sectors ---------------------------------------------

// bch_ecc's t 12 code (GF(2^13) 0x201B, degree 156) over a 518-byte message, bit 7 of byte
// 0 the highest coefficient; 20 parity bytes, r155 first, the last four bits zero.
constexpr u32 kBch12MessageBytes = 518, kBch12ParityBytes = 20;
void Bch12Parity(const u8* message, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE);

// ---- Hamming and CRC: the Lexmark block-0 sector code ---------------------------------------

// Over 512 message bytes (the scheme's page bytes with every 4-byte group reversed): the
// 32-bit word W, bits 0-11 the parities over the bit numbers n = 8 * byte + bit with n's
// bit k set, bits 16-27 with it clear, not complemented; and the low byte of kCrc16Mcrf.
void GenerateECCandCRC_512(const u8* message, u32* ecc, u8* crc, CODE_FORM_E form = CODE_FORM_TABLE);
extern const HammingPlacement kLexmarkEccPlacement;
