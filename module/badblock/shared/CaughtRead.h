// The one required read whose report a scheme goes on from: a scheme that reads numbered
// groups of host parameters up to the first one missing. The absence is reported to the
// host as every required read reports it (553 "Missing parameter: %s" at the caller's
// site); the unwinding of that report ends here, the module's only handler.
#pragma once

#include "badblock/BadBlockMgr.h"

// True when the value was read; false when the report unwound.
bool SFValueGetCaught(BadBlockMgr& mgr, const char* name, u32* out, u16 line, const char* file);
