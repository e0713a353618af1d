// The HiFFS map page: the first 512 main-area bytes of a map block's page, telling the
// target's file system, block by block of the map-and-reserve area, whether it is free,
// a map block, bad, or which bad block it replaces. Signature 0E C7 B3 5D, a header, 120
// little-endian entries, sixteen zero bytes and the little-endian sum of the first 127
// words. The two HiFFS schemes differ only in the header, described here as data.
#pragma once

#include "Types.h"

namespace HiffsMapPage {

constexpr u32 kBytes = 512;
constexpr u32 kEntries = 120; // a page's room; the HiFFS schemes' areas stay within it or use pages
constexpr u32 kEntriesAt = 12;

// Entry values.
constexpr u32 kFree = 0x00FFFFFF;
constexpr u32 kMapBlock = 0x00FFFFFC;
constexpr u32 kBad = 0x00FFFFF9;
constexpr u32 kNone = 0xFFFFFFFF; // past the area

// The header at 4-11, zero where no field lies: the sequence number over `sequenceBytes`
// from byte 4, the page index within the map block over `pageBytes` from byte 8 (0: not
// written), both little-endian.
struct HeaderForm {
    u8 sequenceBytes;
    u8 pageBytes;
};
extern const HeaderForm kSequenceAndPage; // a u32 sequence and the u32 page index
extern const HeaderForm kSequenceByte;    // one sequence byte, seven zero bytes

// Bytes 0-511 of `page`: entries[0 .. count - 1] at 12 (kNone past count, at most 120 of
// them), then the zeros and the checksum. The rest of the page is left as it is.
void Write(u8* page, const HeaderForm& form, u32 sequence, u32 pageIndex, const u32* entries, u32 count);

} // namespace HiffsMapPage
