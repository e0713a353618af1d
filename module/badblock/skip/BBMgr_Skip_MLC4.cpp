/*
 * Registers another page-list skip scheme; it shares kMlc2BlankPages with MLC2, so a change there
 * affects both.
 */
#include "badblock/skip/BBMgr_Skip_MLC4.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_MLC4";
}

const PageListScheme kSkipMlc4 = {"BBMgr_Skip_MLC4", &kMlc2BlankPages, {239, kFile, SKIP_CHECK_ALL_SOCKETS}};

BB_SCHEME_FILE(BBMgr_Skip_MLC4_Register, "Skip bad blocks MLC4", 176, kFile, BBMgr_Skip_MLC4::Construct)
