#include "badblock/skip/BBMgr_Thales_Nav_Skip.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Thales_Nav_Skip";
const SkipWalkSite kSkipSite = {250, kFile, SKIP_CHECK_ALL_SOCKETS};

const char* const _BBSchemeName = "Thales Navigation Skip";
const u32 _BBUniqueID = 23;
const char* const _BBFileName = kFile;
const BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = BBMgr_Thales_Nav_Skip::Construct;
[[maybe_unused]] int _BBDummy = 0;

bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
}

} // namespace

void BBMgr_Thales_Nav_Skip_Register() {
    _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}

BBMgr_Thales_Nav_Skip::BBMgr_Thales_Nav_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                             u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                             u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                             u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_Thales_Nav_Skip::~BBMgr_Thales_Nav_Skip() {
    ose::dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n");
}

BadBlockMgr* BBMgr_Thales_Nav_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return new (ALIGNED_BUF)
        BBMgr_Thales_Nav_Skip(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                              p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start,
                              p->die_data_start, p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
}

void BBMgr_Thales_Nav_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    SkipWalk(*this, logBlk, phys, 0, kSkipSite);
}

u32 BBMgr_Thales_Nav_Skip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Thales_Nav_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}
