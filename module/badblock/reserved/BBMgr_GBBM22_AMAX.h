// "AMAX GBBM v2.2": the GBBM version 2.2 layout with partition and EPIA pages;
// every pass that starts at block 0 builds the generated pages again first.
#pragma once

#include "badblock/reserved/Gbbm22Scheme.h"

extern const Gbbm22Identity kGBBM22AMAXIdentity;
using BBMgr_GBBM22_AMAX = Gbbm22Scheme<kGBBM22AMAXIdentity>;
extern template class Gbbm22Scheme<kGBBM22AMAXIdentity>;
