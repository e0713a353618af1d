#include "BBMgr_GMPF_NFC_IMX27_BBT.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

namespace {
const char kFile[] = "..\\BBMgr_GMPF_NFC_IMX27_BBT";
}

BB_SCHEME_FILE(BBMgr_GMPF_NFC_IMX27_BBT_Register, "Generic MPF IMX27 BBT", 270, kFile,
               BBMgr_GMPF_NFC_IMX27_BBT::Construct)

BadBlockMgr* BBMgr_GMPF_NFC_IMX27_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX27_BBT>(p);
}

const NfcImxTableScheme::SchemeRules& BBMgr_GMPF_NFC_IMX27_BBT::Rules() const {
    static const SchemeRules rules{kFile, "BBMgr_GMPF_NFC_IMX27_BBT", 2, false,
                                   NfcReadRules{NFC_LAYOUT_MAIN_AREA, true, true, NFC_OWN_ENTRY_BY_LEVEL,
                                                "BB-Signature found in device: %d  block: %d  index: %d",
                                                ErrorSite{__LINE__, kFile}}};
    return rules;
}
