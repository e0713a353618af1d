// "GBBM v2.2 for SMD Image Format": the GBBM version 2.2 layout with partition and EPIA pages;
// the pages built at the bad-block hand-over are served unchanged.
#pragma once

#include "badblock/reserved/Gbbm22Scheme.h"

extern const Gbbm22Identity kGBBM22SMDImageFormatIdentity;
using BBMgr_GBBM22_SMDImageFormat = Gbbm22Scheme<kGBBM22SMDImageFormatIdentity>;
extern template class Gbbm22Scheme<kGBBM22SMDImageFormatIdentity>;
