// "QMP with Partial OOB Region": the v2.1 partition scheme under its own id and name; the spare
// area is written from the image as it is.
#include "BBMgr_QualcommMPF_21.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_QMP_with_Partial_OOB_Region_Register, "QMP with Partial OOB Region", 293,
               "..\\BBMgr_QMP_with_Partial_OOB_Region", BBMgr_QualcommMPF_21::Construct)
