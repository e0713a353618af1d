// The spare bytes of a FlashFX 3.3 header page as the BCM5892's NAND controller expects
// them: tag bytes at the start of the spare area, three complemented software-ECC bytes
// for every 512-byte sector of the main area from a chosen spare byte on, and a two-byte
// code over the tag area, computed from it or, for the Tera scheme, a fixed value. The
// layout depends on the main area's size only; other sizes have none.
#pragma once

#include "badblock/BadBlockMgr.h"

namespace Bcm5892Spare {

struct Layout {
    u32 mainBytes;
    u32 tagArea;      // the first spare bytes the tag code covers
    u32 defaultEccAt; // the first sector code's spare byte unless the job says otherwise
    u32 signatureAt;  // 42 64 D9 12
    u32 statusAt;     // 0x0F
    u32 padAt;        // 0xFF, written with the fixed tag code only
    u32 fixedTagEccAt;
    u8 fixedTagEcc[2]; // the tag code of the tags over an erased spare area
};

// The layout of a main area of `mainBytes`, or null when the controller has none.
const Layout* LayoutFor(u32 mainBytes);

enum TAG_ECC_E : u8 {
    TAG_ECC_COMPUTED, // tags, sector codes, then the tag code right after the last sector code
    TAG_ECC_FIXED,    // tags with the pad byte and the fixed tag code, then the sector codes over them
};

// Writes the spare bytes into `page` (main then spare bytes, as the engine programs it),
// in the view of the target's bus: on a 16-bit bus every byte pair is exchanged before
// and after. Bytes the layout does not name keep what the page holds; a code byte that
// would lie past the spare area is left out. The layout must exist (LayoutFor).
void Write(BadBlockMgr& mgr, const Layout& layout, u8* page, u32 eccAt, TAG_ECC_E form);

} // namespace Bcm5892Spare
