#include "BBMgr_SkipMPF_MLC.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_SkipMPF_MLC";
// The host's current operation while it programs.
constexpr u32 kCurOpProgram = 3;
} // namespace

BB_SCHEME_FILE(BBMgr_SkipMPF_MLC_Register, "Multiple Parition Skip for MLC", 153, kFile,
               BBMgr_SkipMPF_MLC::Construct)

BBMgr_SkipMPF_MLC::~BBMgr_SkipMPF_MLC() {
    ose::dbgprintf("BBMgr_SkipMPF_MLC: dtor\n");
    if (m_pbyBlankPage)
        m_prog_api_p->Free(m_pbyBlankPage);
    m_pbyBlankPage = nullptr;
}

BadBlockMgr* BBMgr_SkipMPF_MLC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SkipMPF_MLC>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_SkipMPF_MLC::Rules() const {
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on DUT%d \n", QMP_NAMES, false,
                                   false};
    return rules;
}

void BBMgr_SkipMPF_MLC::Initialize() {
    QmpSchemeBase::Initialize();
    if (m_pbyBlankPage)
        return;
    m_pbyBlankPage = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
    if (!m_pbyBlankPage) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
        return;
    }
    std::memset(m_pbyBlankPage, 0xFF, m_page_sz_bytes);
}

void BBMgr_SkipMPF_MLC::BuildMarkDescriptor() {
    m_pwSpecialBBmark = QmpMarkDescriptor::Build(*this, 64, ErrorSite{__LINE__, kFile});
}

void BBMgr_SkipMPF_MLC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (!data[0] || !m_pbyBlankPage || *m_prog_api_p->CurOperationGet() != kCurOpProgram)
        return;
    if (std::memcmp(data[0], m_pbyBlankPage, m_page_sz_bytes) != 0)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = nullptr;
    ose::dbgprintf("Page Skip on Blk = %d, Page = %d\n", int(blk), int(page));
}
