/*
 * Registers the scheme and gives QmpSchemeBase its differences: Rules selects the IMP parameter
 * names, and BuildMarkDescriptor lays out a fixed three-position mark for large pages.
 */
#include "BBMgr_InfinionMPF.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_InfinionMPF";
constexpr u32 kCodes = 55;
} // namespace

BB_SCHEME_FILE(BBMgr_InfinionMPF_Register, "Infinion Multiple Partitions style", 136, kFile,
               BBMgr_InfinionMPF::Construct)

BBMgr_InfinionMPF::~BBMgr_InfinionMPF() {
    ose::dbgprintf("BBMgr_InfinionMPF: dtor\n");
}

BadBlockMgr* BBMgr_InfinionMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_InfinionMPF>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_InfinionMPF::Rules() const {
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on DUT%d \n", IMP_NAMES, false,
                                   false};
    return rules;
}

// Built only where it is offered, so the scheme never holds a descriptor the engine is not
// told of.
void BBMgr_InfinionMPF::BuildMarkDescriptor() {
    if (!HasSpecialBBmark())
        return;
    const ErrorSite site{__LINE__, kFile};
    // Positions are counted in device words, so the x16 pair 26 and 27 lies in the second half of
    // the spare bytes 52 to 55. The number before each list is one more than its highest position:
    // 28 for 27, 54 for 53.
    if (m_dev_word_size == 2)
        m_pwSpecialBBmark = QmpMarkDescriptor::BuildFixed(*this, kCodes, 28, {0, 26, 27}, site);
    else
        m_pwSpecialBBmark = QmpMarkDescriptor::BuildFixed(*this, kCodes, 54, {0, 52, 53}, site);
}
