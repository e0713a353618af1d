/*
 * Gives MpfEccTableScheme what is particular to this controller's table page: the frame rules, the
 * byte positions with the chunk code function, and the page sizes accepted, with no state of its
 * own.
 */
#include "BBMgr_GMPF_MPC8313_ECC_BBT.h"

#include "badblock/BBSchemeList.h"
#include "badblock/codes/ControllerTableCodes.h"
#include "badblock/shared/SchemeFactory.h"

namespace {

const char kFile[] = "..\\BBMgr_GMPF_MPC8313_ECC_BBT";

} // namespace

BB_SCHEME_FILE(BBMgr_GMPF_MPC8313_ECC_BBT_Register, "Generic MPF NFC BBT ECC", 291, kFile,
               BBMgr_GMPF_MPC8313_ECC_BBT::Construct)

BadBlockMgr* BBMgr_GMPF_MPC8313_ECC_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_MPC8313_ECC_BBT>(p);
}

const MpfTableScheme::FrameRules& BBMgr_GMPF_MPC8313_ECC_BBT::Rules() const {
    static const FrameRules rules{kFile, "BBMgr_GMPF_MPC8313_ECC_BBT", 0, 0, true};
    return rules;
}

// A 512 + 16 page: the code at spare bytes 6-8, the pattern at 11-15.
const MpfEccTableScheme::PageLayout& BBMgr_GMPF_MPC8313_ECC_BBT::Layout() const {
    static const PageLayout layout{523, 0, 518, 2048, Compute512_MPC8313};
    return layout;
}

// A second chunk's code would land on the pattern.
bool BBMgr_GMPF_MPC8313_ECC_BBT::PageFits() const {
    // A 528-byte page gives 1 in the division and passes; a 2112-byte page gives 4 and is refused.
    return m_page_sz_bytes >= 528 && m_page_sz_bytes / 512 == 1;
}
