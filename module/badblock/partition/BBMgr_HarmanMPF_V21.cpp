// "Harman Multiple Partition V2.1": the sixteen-partition scheme under its own id and name.
#include "BBMgr_QualcommMPF.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_HarmanMPF_V21_Register, "Harman Multiple Partition V2.1", 167, "..\\BBMgr_HarmanMPF_V21",
               BBMgr_QualcommMPF::Construct)
