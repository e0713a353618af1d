// "Harman Multiple Partition v4": the sixteen-partition scheme under its own id and name.
#include "BBMgr_QualcommMPF.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_HarmanMPF_V4_Register, "Harman Multiple Partition v4", 292, "..\\BBMgr_HarmanMPF_V4",
               BBMgr_QualcommMPF::Construct)
