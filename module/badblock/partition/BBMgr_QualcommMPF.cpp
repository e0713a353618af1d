/*
 * Registers scheme 26 and supplies its rules, such as the parameter names and the shortage
 * message; the partition work itself is left to QmpSchemeBase, which gets them through Rules.
 */
#include "BBMgr_QualcommMPF.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_QualcommMPF";
}

BB_SCHEME_FILE(BBMgr_QualcommMPF_Register, "Qualcomm Multiple Partition style", 26, kFile,
               BBMgr_QualcommMPF::Construct)

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
    ose::dbgprintf("BBMgr_QualcommMPF: dtor\n");
}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommMPF>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_QualcommMPF::Rules() const {
    // Static because Rules hands out a reference that must outlive the call.
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on SKT %d \n", QMP_NAMES, false,
                                   true};
    return rules;
}
