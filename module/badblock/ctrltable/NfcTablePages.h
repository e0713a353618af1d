// The i.MX NFC two-bit bad-block table pages. One entry a block: block b in table byte b / 4
// at bits 2 (b mod 4) and 2 (b mod 4) + 1; written 11 (good, erased) or 00 (bad), and only
// 00 read back as bad. Two layouts: the main-area one (T = main-area words / 4 table bytes
// from byte 0, signature, version and the two Hamming codes at T) and the chunk one
// (528-byte chunks of 512 table bytes and 16 spare bytes, the descriptor and Reed-Solomon
// parity in the spare). Each table scheme says which layout and which variant of the
// build and the read-back it takes; the pieces are here once.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

enum NFC_TABLE_LAYOUT_E : u32 { NFC_LAYOUT_MAIN_AREA = 0, NFC_LAYOUT_CHUNKS = 1 };
enum NFC_TABLE_KIND_E : u32 { NFC_TABLE_MAIN = 0, NFC_TABLE_MIRROR = 1 };

namespace NfcTablePages {

constexpr u32 kChunkBytes = 528;
constexpr u32 kChunkData = 512;
constexpr u32 kChunkParityOffset = 519;
constexpr u32 kSignatureBytes = 6; // signature, version 0x01, 0xFF

// Where the signature starts: T in the main-area layout, 512 in the chunk layout.
u32 SignatureOffset(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr);
// Page byte of table byte t.
inline u32 TableBytePos(NFC_TABLE_LAYOUT_E layout, u32 t) {
    return layout == NFC_LAYOUT_CHUNKS ? t + 16 * (t / kChunkData) : t;
}
// Table bytes a page of the layout holds without reaching its descriptor.
u32 TableBytes(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr);
// Whether every block of the device has an entry in the layout's table bytes.
inline bool HoldsDevice(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr) {
    return u64(mgr.m_dev_blocks) <= 4 * u64(TableBytes(layout, mgr));
}

// "Bbt0" (main) or "1tbB" (mirror), 0x01, 0xFF at the layout's signature offset.
void WriteSignature(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr, NFC_TABLE_KIND_E kind, u8* page);
bool SignatureMatches(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr, NFC_TABLE_KIND_E kind,
                      const u8* page);
// Clears the entries of the socket's listed bad blocks (those the layout holds).
void ClearListedEntries(NFC_TABLE_LAYOUT_E layout, const BadBlockMgr& mgr, int socket, u8* page);
// The main-area codes: the 512-byte code of bytes 0-511 at T + 6 (3 bytes) and the 3-byte
// code of T..T + 2 at T + 9 (2 bytes), both low byte first.
void WriteMainAreaCodes(const BadBlockMgr& mgr, u8* page);

// Main-area table page of socket index s over what `page` already holds (an image page
// with its table bytes erased, or all 0xFF): signature, the socket's entries, the 16-bit
// swap on a x16 device, then the codes.
void BuildMainArea(const BadBlockMgr& mgr, int socket, NFC_TABLE_KIND_E kind, u8* page);

// A socket failed by a table scheme: the line posted and the socket reported (READ, its
// bit, address, value) - the mixed-devices report (0x4242), the table partition without
// room (0x4444) and their relatives.
void FailSocket(BadBlockMgr& mgr, int socket, const char* line, u32 address, u16 value);

} // namespace NfcTablePages
