/*
 * Registers scheme 43, which runs the same EFS steps as the MSM6100 style: set-up in Initialize,
 * check and placement in BadBlocksReadNotify, look-up in BlockNumTranslate. It differs in the
 * checks it asks for and in the gap mode given to MapEfs.
 */
#include "BBMgr_QualcommSkipEFS.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/CheckedThenMapped.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_QualcommSkipEFS";
}

BB_SCHEME_FILE(BBMgr_QualcommSkipEFS_Register, "Qualcomm MSM EFS Skip", 43, kFile,
               BBMgr_QualcommSkipEFS::Construct)

BBMgr_QualcommSkipEFS::~BBMgr_QualcommSkipEFS() {
    ose::dbgprintf("BBMgr_QualcommSkipEFS: dtor\n");
    ReleaseEfsMaps(m_prog_api_p);
}

BadBlockMgr* BBMgr_QualcommSkipEFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommSkipEFS>(p);
}

void BBMgr_QualcommSkipEFS::Initialize() {
    BadBlockMgr::Initialize();
    InitializeEfs(*this, ErrorSite{__LINE__, kFile});
}

void BBMgr_QualcommSkipEFS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    TranslateEfs(*this, logBlk, phys);
}

int BBMgr_QualcommSkipEFS::BadBlocksReadNotify() {
    return CheckedThenMapped(*this, [this] {
        // EFS_CHECK_FS_START is left out, since this layout accepts a bad FS start block.
        const int result = CheckEfsSockets(*this, EFS_CHECK_COUNT | EFS_CHECK_PADDING);
        return result == 0 ? MapBlocks() : result;
    });
}

int BBMgr_QualcommSkipEFS::MapBlocks() {
    return MapEfs(*this, EFS_GAP_CARRIED);
}
