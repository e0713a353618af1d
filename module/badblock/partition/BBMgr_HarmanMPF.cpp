/*
 * Registers the scheme and supplies two hooks that QmpSchemeBase calls on: Rules hands over the
 * parameter names and message texts, and BuildMarkDescriptor stores the mark descriptor. Nothing
 * else is overridden, so reading and mapping the partitions stay the base's.
 */
#include "BBMgr_HarmanMPF.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_HarmanMPF";
}

BB_SCHEME_FILE(BBMgr_HarmanMPF_Register, "Harman Multiple Partition style", 190, kFile,
               BBMgr_HarmanMPF::Construct)

BBMgr_HarmanMPF::~BBMgr_HarmanMPF() {
    ose::dbgprintf("BBMgr_HarmanMPF: dtor\n");
}

BadBlockMgr* BBMgr_HarmanMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_HarmanMPF>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_HarmanMPF::Rules() const {
    // Static because a reference to it is returned and must stay valid after the call.
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on DUT%d \n", QMP_NAMES, false,
                                   false};
    return rules;
}

void BBMgr_HarmanMPF::BuildMarkDescriptor() {
    m_pwSpecialBBmark = QmpMarkDescriptor::Build(*this, 64, ErrorSite{__LINE__, kFile});
}
