/*
 * Offers the generic partition scheme under id 114; only the construction is its own, all block
 * handling is inherited.
 */
#include "BBMgr_X-Loader_Skip.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

BB_SCHEME_FILE(BBMgr_X_Loader_Skip_Register, "X-Loader Skip", 114, "..\\BBMgr_X-Loader_Skip",
               BBMgr_XLoader_Skip::Construct)

BadBlockMgr* BBMgr_XLoader_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_XLoader_Skip>(p);
}
