// The table schemes' copies of a page the engine read in table style: one u16 value a bus
// word in each socket's slots, turned into the page's bytes the same way on every build
// (width 8: the low byte of each slot; width 16: each slot big-endian, the order the
// framework's own table copy uses). Any scheme reaches them with itself as `mgr` and its
// own error site.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

namespace TableSlotCopy {

// n slots from src into dst (n bytes at width 8, 2n at width 16). widthBits 0 is the bus
// width, n 0 a whole page with its spare words. Any other width: 553 "Flexmemcpy Error\n"
// at the site, nothing copied.
void Flexmemcpy(BadBlockMgr& mgr, u8* dst, const u16* src, u32 n, u8 widthBits, const ErrorSite& site);

// Exchanges the bytes of each pair buf[k], buf[k + 1] for k = 0, 2, 4, ... below count (a
// last odd byte stays).
void SwapEndianBuff(u8* buf, u32 count);

} // namespace TableSlotCopy
