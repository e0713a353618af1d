/*
 * Binds a name and file record to the QMP map template and registers the result as scheme 295.
 */
#include "BBMgr_Skip_With_3ByteSAMECC.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_With_3ByteSAMECC";
}

const QmpMapRecord kSkipWith3ByteSAMECC = {"BBMgr_Skip_With_3ByteSAMECC", kFile};

BB_SCHEME_FILE(BBMgr_Skip_With_3ByteSAMECC_Register, "Skip With 3ByteSAMECC", 295, kFile,
               BBMgr_Skip_With_3ByteSAMECC::Construct)
