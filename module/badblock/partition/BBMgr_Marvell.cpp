#include "BBMgr_Marvell.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Marvell";
}

BB_SCHEME_FILE(BBMgr_Marvell_Register, "Marvell File System", 105, kFile, BBMgr_Marvell::Construct)

BBMgr_Marvell::~BBMgr_Marvell() {
    ose::dbgprintf("BBMgr_Marvell: dtor\n");
}

BadBlockMgr* BBMgr_Marvell::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Marvell>(p);
}

// The gap rule's edits are committed once at its end: the host applies a selection only
// at a commit, and uncommitted deselections would let the blocks a partition's bad blocks
// push past its End be programmed.
const QmpSchemeBase::SchemeRules& BBMgr_Marvell::Rules() const {
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on DUT%d \n", QMP_NAMES, true,
                                   false};
    return rules;
}

// Nine codes, the end after word 5: the mark at words 0 and 5, both needed.
void BBMgr_Marvell::BuildMarkDescriptor() {
    m_pwSpecialBBmark = QmpMarkDescriptor::BuildFixed(*this, 9, 6, {0, 5}, ErrorSite{__LINE__, kFile});
}
