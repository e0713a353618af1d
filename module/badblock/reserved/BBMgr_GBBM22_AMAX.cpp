/*
 * Instantiates the shared Gbbm22Scheme template for one identity and registers it in the scheme
 * list.
 */
#include "badblock/reserved/BBMgr_GBBM22_AMAX.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_GBBM22_AMAX";
} // namespace

const Gbbm22Identity kGBBM22AMAXIdentity = {kFile, "BBMgr_GBBM22_AMAX::ctor\n", "BBMgr_GBBM22_AMAX: dtor\n",
                                            true};
// The header declares this instantiation extern, so the one definition has to stay here.
template class Gbbm22Scheme<kGBBM22AMAXIdentity>;

BB_SCHEME_FILE(BBMgr_GBBM22_AMAX_Register, "AMAX GBBM v2.2", 112, kFile, BBMgr_GBBM22_AMAX::Construct)
