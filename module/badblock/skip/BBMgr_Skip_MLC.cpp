/*
 * Defines the MLC scheme's constants, namely its name, blank-page list and skip-walk site, and
 * registers its factory.
 */
#include "badblock/skip/BBMgr_Skip_MLC.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_MLC";
}

const PageListScheme kSkipMlc = {"BBMgr_Skip_MLC", &kMlcBlankPages, {239, kFile, SKIP_CHECK_ALL_SOCKETS}};

BB_SCHEME_FILE(BBMgr_Skip_MLC_Register, "Skip Bad Blocks for MLC", 98, kFile, BBMgr_Skip_MLC::Construct)
