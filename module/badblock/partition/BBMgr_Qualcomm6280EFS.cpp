/*
 * Registers scheme 56 and replaces only the socket check of its MSM6100 EFS base, whose set-up,
 * translation and MapBlocks it keeps.
 */
#include "BBMgr_Qualcomm6280EFS.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/CheckedThenMapped.h"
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
    return CheckedThenMapped(*this, [this] {
        // A nonzero check result goes back unchanged and MapBlocks is skipped.
        const int result = CheckEfsSockets(*this, EFS_CHECK_RESERVE);
        return result == 0 ? MapBlocks() : result;
    });
}
