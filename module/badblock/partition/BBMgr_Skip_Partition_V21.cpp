/*
 * Prepares and runs a partition map in which one range of blocks is placed two at a time.
 * Initialize settles that range first, then reads the partition table and takes the maps;
 * MapBlocks later hands the same range to the shared partition walk. A range that fails its check
 * stops the set-up before the table is read.
 */
#include "BBMgr_Skip_Partition_V21.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_Partition_V21";
}

BB_SCHEME_FILE(BBMgr_Skip_Partition_V21_Register, "Skip with Partition V21 style", 215, kFile,
               BBMgr_SkipMPF_V21::Construct)

BBMgr_SkipMPF_V21::~BBMgr_SkipMPF_V21() {
    ose::dbgprintf("BBMgr_SkipMPF_V21: dtor\n");
}

BadBlockMgr* BBMgr_SkipMPF_V21::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SkipMPF_V21>(p);
}

void BBMgr_SkipMPF_V21::Initialize() {
    BadBlockMgr::Initialize();
    // Defaults for absent settings: 3708 - 509 + 1 = 3200 blocks, an even count. A single setting
    // is checked against the other's default, so a start of 510 alone leaves 3199 and is refused.
    m_dwSpecialRangeStart = 509;
    m_dwSpecialRangeEnd = 3708;
    m_prog_api_p->SFValueGet("SWP: Special Range Start Block", &m_dwSpecialRangeStart);
    m_prog_api_p->SFValueGet("SWP: Special Range End Block", &m_dwSpecialRangeEnd);
    if ((m_dwSpecialRangeEnd - m_dwSpecialRangeStart + 1) % 2 != 0) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "The special Range must have even number of blocks!");
        return;
    }
    SmpPartitions::TableRules tableRules;
    // The gap rule steps over the partitions in index order: they must ascend.
    tableRules.ascending = true;
    ReadPartitionTable(*this, tableRules, ErrorSite{__LINE__, kFile});
    SelectPartitionsAndTakeMaps(m_prog_api_p, m_dev_blocks, 0, true, ErrorSite{__LINE__, kFile});
    // Built once; a repeated Initialize keeps the descriptor.
    if (!m_pwSpecialBBmark)
        m_pwSpecialBBmark = SmpPartitions::BuildMarkDescriptor(*this, ErrorSite{__LINE__, kFile});
}

void BBMgr_SkipMPF_V21::MapBlocks() {
    SmpPartitions::WalkRules rules;
    rules.assertSite = ErrorSite{__LINE__, kFile};
    rules.pairs = true;
    rules.pairStart = m_dwSpecialRangeStart;
    rules.pairEnd = m_dwSpecialRangeEnd;
    MapPartitions(*this, rules);
}
