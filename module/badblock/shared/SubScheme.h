// A registered scheme built by its unique id inside another scheme: a composite hands a
// part of its device to a scheme of the registry with the parameter record it chooses.
// The event log names the scheme built, as the engine names the one it builds; the
// errors name the composite's line and file.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

namespace SubScheme {

// The scheme registered under `id`, built from `params` (the host service object is
// params->prog_api_p). No such scheme is 553 "Unsupported  ID=0x%2X"; an entry that
// answers no name or no object is 553 "Error, BBM not contructed". Give the object back
// with BadBlockMgr::DeleteObj.
BadBlockMgr* Build(BadBlockMgr::BB_SCHEME_PARAMS* params, int id, const ErrorSite& site);

// The composite's own construction values, for a part to change its range in.
BadBlockMgr::BB_SCHEME_PARAMS OwnParams(const BadBlockMgr& composite);

// A part given back (DeleteObj) and its pointer cleared; nothing when null.
void Release(BadBlockMgr*& scheme);

} // namespace SubScheme
