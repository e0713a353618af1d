#include "BBMgr_HumaxHDRMPF.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_HumaxHDRMPF";
}

BB_SCHEME_FILE(BBMgr_HumaxHDRMPF_Register, "Humax Multiple Partition style", 154, kFile,
               BBMgr_HumaxHDRMPF::Construct)

BBMgr_HumaxHDRMPF::~BBMgr_HumaxHDRMPF() {
    ose::dbgprintf("BBMgr_HumaxHDRMPF: dtor\n");
}

BadBlockMgr* BBMgr_HumaxHDRMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_HumaxHDRMPF>(p);
}

// An End equal to the device's block count passes the table read and is refused by the
// first mapping; 8192-byte main areas are refused after the maps.
const QmpSchemeBase::SchemeRules& BBMgr_HumaxHDRMPF::Rules() const {
    static const SchemeRules rules{kFile,
                                   "Not enough blocks in partition %d on SKT %d \n",
                                   QMP_NAMES,
                                   false,
                                   true,
                                   4096,
                                   Partitions::END_UP_TO_DEVICE};
    return rules;
}
