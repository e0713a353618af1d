// "Harman Multiple Partition v4.1": the sixteen-partition scheme under its own id and name.
#include "BBMgr_QualcommMPF.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_HarmanMPF_V41_Register, "Harman Multiple Partition v4.1", 294, "..\\BBMgr_HarmanMPF_V41",
               BBMgr_QualcommMPF::Construct)
