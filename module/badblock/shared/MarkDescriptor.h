// Special bad-block-mark descriptors in host memory: one code a spare-area bus word, as
// the engine's mark scan and image mark check read them. Schemes differ only in the
// length, where the end code stands and which positions carry which code, so they say
// that and this builds it.
#pragma once

#include "ErrorSite.h"
#include "FlashProgAPI.h"
#include "Types.h"

namespace MarkDescriptor {

// n codes from the host, all SPECIAL_BBMARK_SKIP except SPECIAL_BBMARK_END at endIndex.
// A refusal of the host is 553 "Malloc is not successful." at the site: a scheme never
// says it has a descriptor it cannot hand out. An end beyond the codes is error 32.
u16* Allocate(FlashProgAPI* api, u32 n, u32 endIndex, const ErrorSite& site);

// All n codes SPECIAL_BBMARK_SKIP, SPECIAL_BBMARK_END at endIndex (< n), for codes held
// elsewhere than host memory.
void Clear(u16* codes, u32 n, u32 endIndex);

// codes[position] = code, for a position before the end code at endIndex; a position a
// short spare area does not reach is left out rather than written past the codes.
inline void Set(u16* codes, u32 endIndex, u32 position, u16 code) {
    if (position < endIndex)
        codes[position] = code;
}

// A descriptor's codes stand for bus words of one or two bytes; any other width is 553
// "device data width specified niether 16 nor 8!?" at the site (false).
bool WidthSupported(FlashProgAPI* api, u32 wordBytes, const ErrorSite& site);

// Gives the descriptor back to the host and clears the pointer.
void Release(FlashProgAPI* api, u16*& codes);

} // namespace MarkDescriptor
