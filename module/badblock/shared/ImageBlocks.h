// How many blocks the image has, from its size in bytes (host information text 18), a
// partial block counted. Schemes whose last image block needs one good block more than
// the reserve leaves use it to fail a short socket before anything is placed.
#pragma once

#include "badblock/BadBlockMgr.h"

// Saturated, so a huge or unreadable size is never taken for a small one; no text is 0.
u32 ImageBlocksFromSize(const BadBlockMgr& mgr);
