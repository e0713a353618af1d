/*
 * Registers scheme 6 and builds it through ConstructScheme; the code here adds only construction
 * and a destructor trace to the skip scheme it inherits.
 */
#include "BBMgr_Qualcomm.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

BB_SCHEME_FILE(BBMgr_Qualcomm_Register, "Qualcomm MSM6100 style", 6, "..\\BBMgr_Qualcomm",
               BBMgr_Qualcomm::Construct)

BBMgr_Qualcomm::~BBMgr_Qualcomm() {
    ose::dbgprintf("BBMgr_Qualcomm: dtor\n");
}

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Qualcomm>(p);
}
