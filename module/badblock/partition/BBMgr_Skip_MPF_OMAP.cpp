#include "BBMgr_Skip_MPF_OMAP.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_MPF_OMAP";
}

BB_SCHEME_FILE(BBMgr_Skip_MPF_OMAP_Register, "Qualcomm Multiple Partition style", 217, kFile,
               BBMgr_Skip_MPF_OMAP::Construct)

BBMgr_Skip_MPF_OMAP::~BBMgr_Skip_MPF_OMAP() {
    ose::dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n");
}

BadBlockMgr* BBMgr_Skip_MPF_OMAP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MPF_OMAP>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_Skip_MPF_OMAP::Rules() const {
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on SKT %d \n", QMP_NAMES, false,
                                   false};
    return rules;
}

void BBMgr_Skip_MPF_OMAP::BuildMarkDescriptor() {
    u32 codes = 0;
    switch (m_page_size * m_dev_word_size) {
    case 512:
        codes = 16;
        break;
    case 2048:
        codes = 64;
        break;
    case 4096:
        codes = 224;
        break;
    default:
        // No descriptor length is known for other main areas.
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    m_pwSpecialBBmark = QmpMarkDescriptor::Build(*this, codes, ErrorSite{__LINE__, kFile});
}
