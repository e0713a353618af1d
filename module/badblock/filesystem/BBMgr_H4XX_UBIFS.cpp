/*
 * Registers scheme 260 as a thin layer over UbiImageScheme, which gets its fixed parameters
 * through Rules.
 */
#include "BBMgr_H4XX_UBIFS.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_H4XX_UBIFS";
}

BB_SCHEME_FILE(BBMgr_H4XX_UBIFS_Register, "H4XX UBIFS Style", 260, kFile, BBMgr_H4XX_UBIFS::Construct)

BBMgr_H4XX_UBIFS::~BBMgr_H4XX_UBIFS() {
    ose::dbgprintf("BBMgr_H4XX_UBIFS: dtor\n");
}

BadBlockMgr* BBMgr_H4XX_UBIFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_H4XX_UBIFS>(p);
}

const UbiImageScheme::UbiRules& BBMgr_H4XX_UBIFS::Rules() const {
    // Built on the first call and kept, so the reference handed out stays valid afterwards.
    static const UbiRules rules{kFile, "BBMgr_H4XX_UBIFS", PAGE_RULE_B, false, 1, false, 270, 300, 301, 520};
    return rules;
}
