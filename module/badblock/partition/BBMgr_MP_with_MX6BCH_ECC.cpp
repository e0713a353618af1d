// "MP with MX6 BCH ECC": the sixteen-partition scheme under its own id and name; despite the
// name no code is computed, the image's pages go out as they are.
#include "BBMgr_QualcommMPF.h"
#include "badblock/BBSchemeList.h"

BB_SCHEME_FILE(BBMgr_MP_with_MX6BCH_ECC_Register, "MP with MX6 BCH ECC", 296, "..\\BBMgr_MP_with_MX6BCH_ECC",
               BBMgr_QualcommMPF::Construct)
