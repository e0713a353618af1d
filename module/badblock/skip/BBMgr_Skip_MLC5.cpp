/*
 * Registers a page-list skip scheme on kMlc2BlankPages, the table that MLC2 and MLC4 use as well.
 */
#include "badblock/skip/BBMgr_Skip_MLC5.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_MLC5";
}

const PageListScheme kSkipMlc5 = {"BBMgr_Skip_MLC5", &kMlc2BlankPages, {239, kFile, SKIP_CHECK_ALL_SOCKETS}};

BB_SCHEME_FILE(BBMgr_Skip_MLC5_Register, "Skip bad blocks MLC5", 186, kFile, BBMgr_Skip_MLC5::Construct)
