// The mark descriptors of the sixteen-partition family. Most of them read the factory mark
// at spare word 0 (and word 5 of small pages) and let the user add one position of their
// own; they differ only in how many codes they hand out. The others name fixed positions.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

#include <initializer_list>

namespace QmpMarkDescriptor {

// n codes from the host, the end code last: the low byte (x8) or the whole word (x16) at
// word 0 and, on 512-byte pages, word 5; with "Special BB Mark Valid" also at "Bad Block
// Marker Offset", which must lie before the end code (else 553 `Invalid setting for "Bad
// Block Marker Offset"`). On x16 "Bad Block Mark Masks" 1 or 2 narrows every position to
// the low or high byte. Errors at the site; null after one.
u16* Build(BadBlockMgr& mgr, u32 n, const ErrorSite& site);

// n codes from the host, the end code at endIndex, the width's whole-mark code (low byte
// on x8, whole word on x16) at each position. Errors at the site; null after one.
u16* BuildFixed(BadBlockMgr& mgr, u32 n, u32 endIndex, std::initializer_list<u32> positions,
                const ErrorSite& site);

// The table schemes' 64 codes, the end code last. x8: the factory mark at word 5 of
// 512-byte pages, else word 0 (one of them), and with "Special BB Mark Valid" at "Bad Block
// Marker Offset". x16: the whole word at word 0 (and word 5 of 256-word pages) and the
// offset; "Bad Block Mark Masks" 1 or 2 narrows them to the low or high byte whether or
// not an offset is given. An offset at or past the end code is 553 `Invalid setting for
// "Bad Block Marker Offset"`, any other width 553 "device data width specified nither 16
// nor 8!?" (their own spelling); the codes go back to the host then. Null after an error.
u16* BuildTable(BadBlockMgr& mgr, const ErrorSite& site);

} // namespace QmpMarkDescriptor
