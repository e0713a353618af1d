// The MPF table schemes' special bad-block-mark descriptor: 64 codes whatever the spare
// size, the end code at 63; on x8 devices the factory mark at bus word 0 (word 5 on
// 512-byte pages), on x16 at word 0 (and 5 on 256-word pages) as a word or one of its
// bytes ("Bad Block Mark Masks"), plus "Bad Block Marker Offset" when "Special BB Mark
// Valid" is set.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

namespace MpfMarkDescriptor {

// The descriptor from host memory, or null after a refusal at the site: 553 "Malloc is
// not successful.", an offset the 63 codes before the end do not hold, a width neither 8
// nor 16.
u16* Build(BadBlockMgr& mgr, const ErrorSite& site);

} // namespace MpfMarkDescriptor
