#include "BBMgr_QualcommMPF.h"

#include "QmpMarkDescriptor.h"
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
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on SKT %d \n", QMP_NAMES, false,
                                   true};
    return rules;
}

// One code a spare byte.
void BBMgr_QualcommMPF::BuildMarkDescriptor() {
    m_pwSpecialBBmark =
        QmpMarkDescriptor::Build(*this, m_spare_sz_words * m_dev_word_size, ErrorSite{__LINE__, kFile});
}
