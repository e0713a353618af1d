/*
 * Binds the shared page-list skip template to its own blank-page table and error site, then
 * registers it.
 */
#include "badblock/skip/BBMgr_Skip_MLC2.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_MLC2";
}

const PageListScheme kSkipMlc2 = {"BBMgr_Skip_MLC2", &kMlc2BlankPages, {239, kFile, SKIP_CHECK_ALL_SOCKETS}};

BB_SCHEME_FILE(BBMgr_Skip_MLC2_Register, "Skip bad blocks MLC2", 138, kFile, BBMgr_Skip_MLC2::Construct)
