#include "BBMgr_Visteon.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Visteon";
}

BB_SCHEME_FILE(BBMgr_Visteon_Register, "BBM_Visteon", 265, kFile, BBMgr_Visteon::Construct)

BBMgr_Visteon::~BBMgr_Visteon() {
    ose::dbgprintf("BBMgr_Visteon: dtor\n");
}

BadBlockMgr* BBMgr_Visteon::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Visteon>(p);
}

// The sixteen-partition map's rules, over 256 partitions.
const BBMgr_Visteon::SchemeRules& BBMgr_Visteon::Rules() const {
    static const SchemeRules rules{kFile,
                                   "Not enough blocks in partition %d on SKT %d \n",
                                   QMP_NAMES,
                                   false,
                                   true,
                                   4096,
                                   Partitions::END_UP_TO_DEVICE};
    return rules;
}
