#include "BBMgr_Skip_With_3ByteSAMECC.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_With_3ByteSAMECC";
}

BB_SCHEME_FILE(BBMgr_Skip_With_3ByteSAMECC_Register, "Skip With 3ByteSAMECC", 295, kFile,
               BBMgr_Skip_With_3ByteSAMECC::Construct)

BBMgr_Skip_With_3ByteSAMECC::~BBMgr_Skip_With_3ByteSAMECC() {
    ose::dbgprintf("BBMgr_Skip_With_3ByteSAMECC: dtor\n");
}

BadBlockMgr* BBMgr_Skip_With_3ByteSAMECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_With_3ByteSAMECC>(p);
}

// Scheme 154's rules, reported under this file.
const QmpSchemeBase::SchemeRules& BBMgr_Skip_With_3ByteSAMECC::Rules() const {
    static const SchemeRules rules{kFile,
                                   "Not enough blocks in partition %d on SKT %d \n",
                                   QMP_NAMES,
                                   false,
                                   true,
                                   4096,
                                   Partitions::END_UP_TO_DEVICE};
    return rules;
}
