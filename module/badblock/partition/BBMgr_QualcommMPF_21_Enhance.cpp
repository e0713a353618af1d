// "QMP v2.1 Enhance": the v2.1 partition scheme under its own id and name.
#include "BBMgr_QualcommMPF_21.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_QualcommMPF_21_Enhance_Register, "QMP v2.1 Enhance", 266,
               "..\\BBMgr_QualcommMPF_21_Enhance", BBMgr_QualcommMPF_21::Construct)
