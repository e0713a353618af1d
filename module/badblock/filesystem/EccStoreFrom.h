// "ECC store from", the spare byte from which a controller writes its three-byte codes of
// each 512-byte sector, as the FlashFX schemes with controller codes read it.
#pragma once

#include "badblock/BadBlockMgr.h"

// The parameter when it lies below the spare bytes less three for each sector, else the
// warning line with the refused value and the last allowed one, and `defaultAt`; absent:
// `defaultAt`.
u32 EccStoreFrom(BadBlockMgr& mgr, u32 defaultAt);
