/*
 * Registers the scheme and supplies its fixed rule set; everything else is inherited from
 * UbiImageScheme, which declares Rules() for it.
 */
#include "BBMgr_UBIFS.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_UBIFS";
}

BB_SCHEME_FILE(BBMgr_UBIFS_Register, "UBIFS Multiple Partition Style", 282, kFile, BBMgr_UBIFSMPF::Construct)

BBMgr_UBIFSMPF::~BBMgr_UBIFSMPF() {
    ose::dbgprintf("BBMgr_UBIFSMPF: dtor\n");
}

BadBlockMgr* BBMgr_UBIFSMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_UBIFSMPF>(p);
}

const UbiImageScheme::UbiRules& BBMgr_UBIFSMPF::Rules() const {
    // Static, so the returned reference outlives the call.
    static const UbiRules rules{kFile, "BBMgr_UBIFSMPF", PAGE_RULE_A, true, 1, false, 263, 299, 300, 511};
    return rules;
}
