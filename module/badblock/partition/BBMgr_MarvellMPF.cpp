/*
 * Supplies the shared sixteen-partition base with two things, its rule set and its mark
 * descriptor; block mapping comes from that base.
 */
#include "BBMgr_MarvellMPF.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_MarvellMPF";
// Codes the descriptor holds, whatever the spare size; x16 ends it half way.
constexpr u32 kCodes = 225;
} // namespace

BB_SCHEME_FILE(BBMgr_MarvellMPF_Register, "Marvell Multiple Partition style", 283, kFile,
               MarvellMPF::Construct)

MarvellMPF::~MarvellMPF() {
    ose::dbgprintf("MarvellMPF: dtor\n");
}

BadBlockMgr* MarvellMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<MarvellMPF>(p);
}

const QmpSchemeBase::SchemeRules& MarvellMPF::Rules() const {
    static const SchemeRules rules{kFile,
                                   "Not enough blocks in partition %d on SKT %d \n",
                                   MMP_NAMES,
                                   false,
                                   false,
                                   8192,
                                   Partitions::END_UP_TO_DEVICE};
    return rules;
}

// Positions count in device words. Word 45 of an x16 part starts at byte 90 and 112 words are 224
// bytes, so both branches look at the same places. The end index must stay below kCodes: 224 is
// the last of 225 entries.
void MarvellMPF::BuildMarkDescriptor() {
    const ErrorSite site{__LINE__, kFile};
    if (m_dev_word_size == 2)
        m_pwSpecialBBmark = QmpMarkDescriptor::BuildFixed(*this, kCodes, 112, {0, 45}, site);
    else
        m_pwSpecialBBmark = QmpMarkDescriptor::BuildFixed(*this, kCodes, 224, {0, 90}, site);
}
