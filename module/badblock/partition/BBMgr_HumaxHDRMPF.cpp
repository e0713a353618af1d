/*
 * Registers the scheme, whose whole behaviour is the QmpMapScheme template instantiated on the
 * record defined here.
 */
#include "BBMgr_HumaxHDRMPF.h"

#include "badblock/BBSchemeList.h"

namespace {
const char kFile[] = "..\\BBMgr_HumaxHDRMPF";
}

const QmpMapRecord kHumaxHDRMPF = {"BBMgr_HumaxHDRMPF", kFile};

BB_SCHEME_FILE(BBMgr_HumaxHDRMPF_Register, "Humax Multiple Partition style", 154, kFile,
               BBMgr_HumaxHDRMPF::Construct)
