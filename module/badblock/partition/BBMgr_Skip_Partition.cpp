#include "BBMgr_Skip_Partition.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_Partition";
}

BB_SCHEME_FILE(BBMgr_Skip_Partition_Register, "Skip with Partition style", 66, kFile,
               BBMgr_SkipMPF::Construct)

BBMgr_SkipMPF::~BBMgr_SkipMPF() {
    ose::dbgprintf("BBMgr_SkipMPF: dtor\n");
}

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SkipMPF>(p);
}

void BBMgr_SkipMPF::Initialize() {
    BadBlockMgr::Initialize();
    SmpPartitions::TableRules tableRules;
    // The gap rule steps over the partitions in index order: they must ascend.
    tableRules.ascending = true;
    ReadPartitionTable(*this, tableRules, ErrorSite{__LINE__, kFile});
    SelectPartitionsAndTakeMaps(m_prog_api_p, m_dev_blocks, 0, true, ErrorSite{__LINE__, kFile});
    if (!m_pwSpecialBBmark)
        m_pwSpecialBBmark = SmpPartitions::BuildMarkDescriptor(*this, ErrorSite{__LINE__, kFile});
}

void BBMgr_SkipMPF::MapBlocks() {
    SmpPartitions::WalkRules rules;
    rules.assertSite = ErrorSite{__LINE__, kFile};
    MapPartitions(*this, rules);
}
