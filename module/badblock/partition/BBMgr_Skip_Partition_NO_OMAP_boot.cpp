#include "BBMgr_Skip_Partition_NO_OMAP_boot.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_Partition_NO_OMAP_boot";
}

BB_SCHEME_FILE(BBMgr_Skip_Partition_NO_OMAP_boot_Register, "Skip with Partition style", 149, kFile,
               BBMgr_SkipMPF_No_OMAP::Construct)

BBMgr_SkipMPF_No_OMAP::BBMgr_SkipMPF_No_OMAP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                             u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                             u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                             u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() {
    ose::dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n");
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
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

void BBMgr_SkipMPF_No_OMAP::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    TranslatePartitionBlock(m_dev_blocks, logBlk, phys);
}

int BBMgr_SkipMPF_No_OMAP::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0)
        MapBlocks();
    return result;
}

void BBMgr_SkipMPF_No_OMAP::MapBlocks() {
    SmpPartitions::WalkRules rules;
    rules.assertSite = ErrorSite{__LINE__, kFile};
    // The first partition's reserve is selected: none of it may land past its End.
    rules.selectedReserve = 1;
    MapPartitions(*this, rules);
}
