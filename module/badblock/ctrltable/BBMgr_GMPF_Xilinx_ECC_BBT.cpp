/*
 * Describes one fixed table page, 2048 main bytes with a 64-byte spare, to the shared table
 * scheme. Rules and Layout hand over constants, and PageFits tells whether the device's page can
 * hold them.
 */
#include "BBMgr_GMPF_Xilinx_ECC_BBT.h"

#include "badblock/BBSchemeList.h"
#include "badblock/codes/ControllerTableCodes.h"
#include "badblock/shared/SchemeFactory.h"

namespace {

const char kFile[] = "..\\BBMgr_GMPF_Xilinx_ECC_BBT";

} // namespace

BB_SCHEME_FILE(BBMgr_GMPF_Xilinx_ECC_BBT_Register, "Generic MPF NFC BBT ECC", 289, kFile,
               BBMgr_GMPF_Xilinx_ECC_BBT::Construct)

BadBlockMgr* BBMgr_GMPF_Xilinx_ECC_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_Xilinx_ECC_BBT>(p);
}

const MpfTableScheme::FrameRules& BBMgr_GMPF_Xilinx_ECC_BBT::Rules() const {
    static const FrameRules rules{kFile, "BBMgr_GMPF_Xilinx_ECC_BBT", 0, 0, true};
    return rules;
}

// Pattern at spare byte 8, the four chunks' codes at spare bytes 52-63; the table bytes
// fill the 2048 main bytes.
const MpfEccTableScheme::PageLayout& BBMgr_GMPF_Xilinx_ECC_BBT::Layout() const {
    // Offsets count from the start of the page: 2048 + 8 = 2056 and 2048 + 52 = 2100. Four codes
    // of three bytes end at byte 2111.
    static const PageLayout layout{2056, 2, 2100, 8192, Compute512_Xil};
    return layout;
}

// The main area must match exactly because the offsets are fixed, while a larger spare only leaves
// bytes over.
bool BBMgr_GMPF_Xilinx_ECC_BBT::PageFits() const {
    return m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes >= 64 && m_page_sz_bytes >= 2112;
}
