// The FlashFX Pro 3.0 map page and the block map it carries, once for every scheme of the
// family. The target's driver reads the first page of either map block: a 32-byte header
// (signature, the area's first reserve block, a block-size field, the reserve's size,
// three of them with an odd-parity bit) and then one 32-bit entry a block from the top of
// the device down. What the header fields hold and how a replacement entry reads differ
// between the schemes, so they come in as data; the page's form, the map-block searches
// and the replacement walks work on the members every scheme has from BadBlockMgr (the
// per-socket lists and the geometry), whatever the scheme's base.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

namespace FlashFx30Map {

// Entry values.
constexpr u32 kFree = 0xFFFFFFFF;        // a free block, and every entry beyond the reserve
constexpr u32 kBadReserve = 0x7FFFFFFE;  // a bad block of the reserve
constexpr u32 kMapBlock = 0x7FFFFFFF;    // one of the two map blocks
constexpr u32 kReplacement = 0x80000000; // + b: this block replaces bad block b
// A map block or a replacement a socket has none of: the engine leaves such a block out.
constexpr u32 kUnmapped = 0xFFFFFFFF;

constexpr u32 kHeaderBytes = 32;
// The first spare bytes of the map pages where a composite keeps a FlashFX area behind a
// partition map: the target's loader finds the map pages by them.
constexpr u8 kMapPagePattern[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
// The pattern over the first spare bytes of each page handed out (null: none).
void MarkMapPages(u8* data[4], u32 mainBytes);

// Map entries a page holds: (main-area bytes - 32) / 4, 0 when the header does not fit.
u32 Entries(const BadBlockMgr& mgr);
// The block-size field: the power of two for 32 KiB to 2 MiB of main-area bytes a block,
// any other size as the byte count itself (its low 16 bits).
u16 BlockSizeCode(const BadBlockMgr& mgr);

// Odd parity (odd == 1; any other value: even parity) in bit bitPos of value, over the
// field's other bits. A bit beyond the field is 553 "parity bit location invalid" at site.
void InsertParityBit(FlashProgAPI* api, u16& value, int odd, int bitPos, const ErrorSite& site);
void InsertParityBit(FlashProgAPI* api, u32& value, int odd, int bitPos, const ErrorSite& site);

// The header fields that differ between the schemes, before their parity bits.
struct Header {
    u32 areaField;    // offsets 8 and 16 (parity bit 31)
    u16 blockField;   // offsets 12 and 20 (parity bit 15)
    u16 reserveField; // offsets 26 and 28 (parity bit 15)
};

// Copy `copy` (0 or 1) of the map page into `page` (main plus spare bytes): header, the
// Entries() entries of `map`, spare area 0xFF. Little-endian fields; on a 16-bit bus every
// aligned byte pair of the main area exchanged, as the target reads the page.
void WritePage(BadBlockMgr& mgr, const Header& header, const u32* map, int copy, u8* page,
               const ErrorSite& site);

// How a replacement's entry names the bad block it stands for.
struct ReplacementForm {
    u32 areaStart;   // block numbers counted from here
    bool areaParity; // true: b - areaStart with odd parity in bit 31; false: kReplacement + b
};
u32 ReplacementEntry(FlashProgAPI* api, const ReplacementForm& form, u32 b, const ErrorSite& site);

// ---- The search over free entries (the 3.0 scheme and its 4.1 heirs) ----

// Entry D - 1 - b of every listed bad block b of the reserve (from rbaStart) set bad, each
// with its event-log line naming socket index s and the entry in hexadecimal.
void MarkReserveBad(BadBlockMgr& mgr, int s, u32* map, u32 rbaStart);
// The highest pair of free neighbouring entries among the top reserve - 1 blocks, both
// marked map blocks: the upper block's number, or kUnmapped when there is none.
u32 PairByFreeEntries(const BadBlockMgr& mgr, u32* map, u32 reserve);
// Every listed bad block below rbaStart, ascending, gets the next free block at or below
// `candidate` (never below rbaStart) as its replacement, descending. False when the
// reserve ran out.
bool ReplaceByFreeEntries(BadBlockMgr& mgr, int s, u32* map, u32 candidate, u32 rbaStart,
                          const ErrorSite& site);

// ---- The walk from the top (the Marvell ECC and X-Loader schemes) ----

// From the top block down, a listed block at the top gives it up, one at the block below
// gives up both (their entries bad); the first listed block that hits neither ends the
// walk. Returns the pair's upper block; the lower one holds copy 0. Entries at or beyond
// `entries` (a walk out of the map) are not written.
u32 PairFromTop(BadBlockMgr& mgr, int s, u32* map, u32 entries);
// Both entries of the pair below and at `upper` marked map blocks.
void MarkPair(const BadBlockMgr& mgr, u32* map, u32 upper);
// Replacements from `candidate` down for the listed bad blocks b <= rbaStart in ascending
// order, those below `passBelow` passed over; a candidate that is itself listed is marked
// bad and passed (one walk of the list from its top). b < rbaStart gets its entry in
// `form`. False when a candidate left the reserve: that block and the rest stay
// kUnmapped.
bool ReplaceByListWalk(BadBlockMgr& mgr, int s, u32* map, u32 entries, u32 candidate, u32 rbaStart,
                       u32 passBelow, const ReplacementForm& form, const ErrorSite& site);
// Every listed bad block from `from` up to rbaStart unmapped (a socket whose map blocks
// left the reserve has no replacements either).
void UnmapReplacements(BadBlockMgr& mgr, int s, u32 from, u32 rbaStart);

// ---- Set-up shared by the 3.0 schemes ----

// On a 16-bit bus, when there is none yet, the descriptor of nine codes that reads the low
// bytes of spare words 0 and 2; a refusal is 553 "Malloc is not successful." at site.
void AllocateDescriptor(BadBlockMgr& mgr, u16*& codes, const ErrorSite& site);
// "Max user data size = %d bytes" for `imageBlocks` blocks of whole pages.
void PostCapacity(BadBlockMgr& mgr, u32 imageBlocks);

// The reserve of the 3.0 schemes: 24 blocks of every 1024, rounded down.
inline u32 ReserveBlocks(u32 devBlocks) {
    return devBlocks * 24 / 1024;
}

// The checks of a socket's listed bad blocks against the reserve (n > R - 2, or
// `reserveShort`: its map blocks or replacements left the reserve) and against the map
// page (n > entries - 2): each fails the socket with its line (DUT s + 1). False when
// the host answered 0 to one.
bool CheckListed(BadBlockMgr& mgr, int s, u32 reserve, bool reserveShort);

// Fails socket index s with its event-log line (format with count and `dut`); false when
// the host answered 0, which ends the operation.
bool FailSocket(BadBlockMgr& mgr, int s, const char* format, u32 count, u32 dut);

} // namespace FlashFx30Map
