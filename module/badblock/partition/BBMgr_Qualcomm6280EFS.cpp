#include "BBMgr_Qualcomm6280EFS.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

BB_SCHEME_FILE(BBMgr_Qualcomm6280EFS_Register, "Qualcomm MSM6280 EFS style", 56, "..\\BBMgr_Qualcomm6280EFS",
               BBMgr_Qualcomm6280EFS::Construct)

BBMgr_Qualcomm6280EFS::~BBMgr_Qualcomm6280EFS() {
    ose::dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n");
}

BadBlockMgr* BBMgr_Qualcomm6280EFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Qualcomm6280EFS>(p);
}

int BBMgr_Qualcomm6280EFS::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    result = CheckEfsSockets(*this, EFS_CHECK_RESERVE);
    if (result == 0)
        result = MapBlocks();
    return result;
}
