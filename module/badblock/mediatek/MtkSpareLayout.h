// Where the MediaTek schemes put their spare-area codes, a 32-bit value and a checksum in
// the pages they generate. One writer for every scheme of the family; what differs
// between them (which pages count as large, how many sectors a table page covers,
// whether a table page carries the value) comes in as a layout.
//
// Ver1: one GetECCVal code per 512-byte sector; on ordinary pages four sectors' codes
// from spare byte 44 (one code at 8 on small pages) and the 16-bit sum of the spare's
// little-endian words but the last in the last two bytes; on table pages codes at
// 8 + 16 s and the value at 4-7 (small pages: code at 0-3, value at 12-15), no sum.
// Ver2: per sector a 16-byte chunk c of the spare with the two 256-byte halves' codes at
// c + 8 and c + 11, and on table pages the code of bytes c .. c + 7 at c + 14.
// Every other spare byte keeps what the buffer held. A field that would not fit the
// spare area is left out.
#pragma once

#include "badblock/BadBlockMgr.h"

struct MtkSpareLayout {
    // A large page is one of 2048 main-area words (false) or 2048 main-area bytes (true);
    // any other page is handled as one 512-byte sector.
    bool largeByMainBytes;
    // Sectors a table page of a large page covers: 2 or 4.
    u32 tablePageSectors;
    // Whether a table page carries the value.
    bool tableValue;
};

// The file-transfer and FDM 4.5 schemes' layout.
inline constexpr MtkSpareLayout kMtkFileTransLayout = {false, 2, true};

// pageData is the page's main area (at least 512 bytes), spare its spare area of
// mgr.m_spare_sz_words words.
void SetSpareAreaValues(const BadBlockMgr& mgr, const MtkSpareLayout& layout, const u8* pageData, u8* spare,
                        bool tablePage, int value);
void SetSpareAreaValues_Ver2(const BadBlockMgr& mgr, const MtkSpareLayout& layout, const u8* pageData,
                             u8* spare, bool tablePage, int value);

// The byte order of a value reversed: how the schemes read little-endian quantities.
u16 SwapEndian(u16 v);
u32 SwapEndian(u32 v);

// The WCT/SE2/CS5 layout with its FDM 4 file system: large pages by main bytes, table
// pages coded over four sectors and carrying the value.
inline constexpr MtkSpareLayout kMtkWctLayout = {true, 4, true};
