/*
 * Supplies the record for the 256-partition QMP map and registers it as scheme 265.
 */
#include "BBMgr_Visteon.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_Visteon";
}

const QmpMapRecord kVisteon = {"BBMgr_Visteon", kFile};

BB_SCHEME_FILE(BBMgr_Visteon_Register, "BBM_Visteon", 265, kFile, BBMgr_Visteon::Construct)
