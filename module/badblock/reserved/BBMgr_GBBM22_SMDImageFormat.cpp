/*
 * Instantiates the same GBBM 2.2 template for a second identity, with the last flag false, and
 * registers it.
 */
#include "badblock/reserved/BBMgr_GBBM22_SMDImageFormat.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_GBBM22_SMDImageFormat";
} // namespace

const Gbbm22Identity kGBBM22SMDImageFormatIdentity = {kFile, "BBMgr_GBBM22_SMDImageFormat::ctor\n",
                                                      "BBMgr_GBBM22_SMDImageFormat: dtor\n", false};
// Matches the extern declaration in the header; without it users of the alias would not link.
template class Gbbm22Scheme<kGBBM22SMDImageFormatIdentity>;

BB_SCHEME_FILE(BBMgr_GBBM22_SMDImageFormat_Register, "GBBM v2.2 for SMD Image Format", 95, kFile,
               BBMgr_GBBM22_SMDImageFormat::Construct)
