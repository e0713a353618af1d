// The host parameter "Bad Block Marker Offset": value 1 says the device carries its factory
// mark inside the main area, at a position the scheme knows for 2048-word pages only.
#pragma once

#include "ErrorSite.h"
#include "badblock/BadBlockMgr.h"

// With the parameter at 1, the scheme's mark offset becomes `offset` on a 2048-word page
// and any other page size is refused with 553 "Invalid setting for "BB Marker Offset"" at
// the site; absent or any other value leaves the offset alone.
void MarkOffsetParamApply(BadBlockMgr& mgr, u32 offset, const ErrorSite& site);
