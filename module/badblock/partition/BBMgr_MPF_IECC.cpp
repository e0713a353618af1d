/*
 * Registers a plain partition scheme whose one addition is a block threshold: ReadFrameParameters
 * fetches it, and the engine's per-block ECC question is answered by comparing against it.
 */
#include "BBMgr_MPF_IECC.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_MPF_IECC";
constexpr u8 kAllSockets = 0xF;
} // namespace

BB_SCHEME_FILE(BBMgr_MPF_IECC_Register, "MPF IECC", 257, kFile, BBMgr_MPF_IECC::Construct)

BBMgr_MPF_IECC::~BBMgr_MPF_IECC() {
    ose::dbgprintf("BBMgr_MPF_IECC: dtor\n");
}

BadBlockMgr* BBMgr_MPF_IECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MPF_IECC>(p);
}

const MpfTableScheme::FrameRules& BBMgr_MPF_IECC::Rules() const {
    static const FrameRules rules{kFile, "BBMgr_MPF_IECC", 0, 0, false};
    return rules;
}

// No table is written here: every used partition is an ordinary one.
void BBMgr_MPF_IECC::ReadFrameParameters() {
    m_dwBbtEnabled = 1;
    m_dwDebugLevel = 1;
    m_prog_api_p->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
    m_dwIntEccStartBlock = 0;
    m_prog_api_p->SFValueGet("Internal ECC Starting Block #", &m_dwIntEccStartBlock);
    std::snprintf(m_szMsg, sizeof m_szMsg, "BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d",
                  __DATE__, __TIME__, int(m_dwIntEccStartBlock), int(m_dwDebugLevel));
    m_prog_api_p->EventLogPost(m_szMsg);
}

// The answer is one bit per socket, so a block has on-chip ECC on all four or on none. With a
// start of 100, block 99 gives 0 and block 100 gives 0xF; a start of 0 covers the whole device.
u8 BBMgr_MPF_IECC::QueryExpOnChipECCState(int blk) {
    return u32(blk) >= m_dwIntEccStartBlock ? kAllSockets : 0;
}

// Never asked (no table pages): where a table would lie, the last four blocks.
int BBMgr_MPF_IECC::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || i >= 4)
        return 0;
    // With 1024 blocks, i from 0 to 3 gives 1020 to 1023.
    blk = int(m_dev_blocks) - 4 + i;
    page = 0;
    return 1;
}
