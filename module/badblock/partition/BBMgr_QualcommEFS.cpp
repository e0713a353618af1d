/*
 * Registers scheme 9 and ties the shared EFS helpers to the engine's calls. Initialize prepares
 * the EFS state, BadBlocksReadNotify checks the sockets and then places them with MapBlocks, and
 * BlockNumTranslate answers through TranslateEfs, so Initialize has to come first.
 */
#include "BBMgr_QualcommEFS.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/CheckedThenMapped.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_QualcommEFS";
}

BB_SCHEME_FILE(BBMgr_QualcommEFS_Register, "Qualcomm MSM6100 EFS style", 9, kFile,
               BBMgr_QualcommEFS::Construct)

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() {
    ose::dbgprintf("BBMgr_QualcommEFS: dtor\n");
    ReleaseEfsMaps(m_prog_api_p);
}

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommEFS>(p);
}

void BBMgr_QualcommEFS::Initialize() {
    BadBlockMgr::Initialize();
    InitializeEfs(*this, ErrorSite{__LINE__, kFile});
}

void BBMgr_QualcommEFS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    TranslateEfs(*this, logBlk, phys);
}

int BBMgr_QualcommEFS::BadBlocksReadNotify() {
    return CheckedThenMapped(*this, [this] {
        // MapBlocks runs only when the three combined checks give 0; otherwise their result is
        // returned.
        const int result = CheckEfsSockets(*this, EFS_CHECK_COUNT | EFS_CHECK_FS_START | EFS_CHECK_PADDING);
        return result == 0 ? MapBlocks() : result;
    });
}

int BBMgr_QualcommEFS::MapBlocks() {
    return MapEfs(*this, EFS_GAP_UNPLACED);
}
