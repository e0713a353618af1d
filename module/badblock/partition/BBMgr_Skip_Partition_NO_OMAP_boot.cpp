#include "BBMgr_Skip_Partition_NO_OMAP_boot.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_Partition_NO_OMAP_boot";
}

BB_SCHEME_FILE(BBMgr_Skip_Partition_NO_OMAP_boot_Register, "Skip with Partition style", 149, kFile,
               BBMgr_SkipMPF_No_OMAP::Construct)

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() {
    ose::dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n");
}

BadBlockMgr* BBMgr_SkipMPF_No_OMAP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SkipMPF_No_OMAP>(p);
}

void BBMgr_SkipMPF_No_OMAP::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitionTable(*this, SmpPartitions::TableRules{}, ErrorSite{__LINE__, kFile});
    // The first partition keeps its reserve in the selection.
    SelectPartitionsAndTakeMaps(m_prog_api_p, m_dev_blocks, 1, false, ErrorSite{__LINE__, kFile});
}

void BBMgr_SkipMPF_No_OMAP::MapBlocks() {
    SmpPartitions::WalkRules rules;
    rules.assertSite = ErrorSite{__LINE__, kFile};
    // The first partition's reserve is selected: none of it may land past its End.
    rules.selectedReserve = 1;
    MapPartitions(*this, rules);
}
