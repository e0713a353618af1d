// "Harman Multiple Partition V3 Qoros": the sixteen-partition scheme under its own id and name.
#include "BBMgr_QualcommMPF.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_HarmanMPF_V3_Register, "Harman Multiple Partition V3 Qoros", 256,
               "..\\BBMgr_HarmanMPF_V3", BBMgr_QualcommMPF::Construct)
