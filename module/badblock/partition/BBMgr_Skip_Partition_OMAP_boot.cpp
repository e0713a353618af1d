#include "BBMgr_Skip_Partition_OMAP_boot.h"

#include "PartitionSelection.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_Partition_OMAP_boot";
}

BB_SCHEME_FILE(BBMgr_Skip_Partition_OMAP_boot_Register, "Skip with Partition style", 120, kFile,
               BBMgr_SkipMPF_OMAP::Construct)

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() {
    ose::dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n");
}

BadBlockMgr* BBMgr_SkipMPF_OMAP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SkipMPF_OMAP>(p);
}

void BBMgr_SkipMPF_OMAP::Initialize() {
    BadBlockMgr::Initialize();
    SmpPartitions::TableRules tableRules;
    tableRules.bootArea = true;
    ReadPartitionTable(*this, tableRules, ErrorSite{__LINE__, kFile});
    if (m_dwNumPartitions > 0) {
        // The boot area: every block but the last carries a copy, the last is its reserve.
        const u32 start = m_dwPartitionStart[0], end = m_dwPartitionEnd[0];
        const u32 lastSelected = end < m_dev_blocks ? end : m_dev_blocks;
        if (end > start)
            PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, start, lastSelected - 1);
        if (end < m_dev_blocks)
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, end, false);
    }
    SelectPartitionsAndTakeMaps(m_prog_api_p, m_dev_blocks, 1, false, ErrorSite{__LINE__, kFile});
    if (m_dwNumPartitions > 0)
        ReadBootBlock();
}

// Image block 0, whole, into the work space: every copy is served from there.
void BBMgr_SkipMPF_OMAP::ReadBootBlock() {
    const u64 blockBytes = u64(m_page_sz_bytes) * m_blk_sz_pages;
    u8* space = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&space);
    if (!space || size < blockBytes) {
        m_pBootBlockBuf = nullptr;
        m_prog_api_p->ExceptionThrow(ALG_ERR_NO_MEMORY_E, __LINE__, kFile,
                                     "Work Space not large enough, check Database !!!");
        return;
    }
    u8* dest = space;
    if (m_prog_api_p->ImageBufGet(0, &dest, u32(blockBytes)) < blockBytes) {
        m_pBootBlockBuf = nullptr;
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "ImageBufGet Failed");
        return;
    }
    m_pBootBlockBuf = space;
}

void BBMgr_SkipMPF_OMAP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    const bool bootCopy = m_dwNumPartitions > 0 && blk <= m_dwPartitionEnd[0];
    if (!bootCopy || !m_pBootBlockBuf || page >= m_blk_sz_pages) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = m_pBootBlockBuf + page * m_page_sz_bytes;
}

void BBMgr_SkipMPF_OMAP::MapBlocks() {
    SmpPartitions::WalkRules rules;
    rules.assertSite = ErrorSite{__LINE__, kFile};
    MapPartitions(*this, rules);
}
