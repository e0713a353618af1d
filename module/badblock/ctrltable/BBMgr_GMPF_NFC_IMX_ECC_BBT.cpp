/*
 * Registers a scheme that adds only a factory and a rule set, while NfcImxTableScheme does the
 * work and reads its settings through Rules.
 */
#include "BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

namespace {
const char kFile[] = "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT";
}

BB_SCHEME_FILE(BBMgr_GMPF_NFC_IMX_ECC_BBT_Register, "Generic MPF NFC_IMX_ECC & BBT", 173, kFile,
               BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct)

BadBlockMgr* BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p);
}

const NfcImxTableScheme::SchemeRules& BBMgr_GMPF_NFC_IMX_ECC_BBT::Rules() const {
    // Built on the first call and then shared by all objects of this class, so nothing that
    // depends on a device or job may go in here.
    static const SchemeRules rules{kFile, "BBMgr_GMPF_NFC_IMX_ECC_BBT", 1, true,
                                   NfcReadRules{NFC_LAYOUT_MAIN_AREA, false, false, NFC_OWN_ENTRY_BY_LEVEL,
                                                "BB-Signature found in device: %d  block: %d  index: %d",
                                                ErrorSite{__LINE__, kFile}}};
    return rules;
}
