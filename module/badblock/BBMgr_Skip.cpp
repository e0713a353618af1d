#include "BBMgr_Skip.h"

#include "BBSchemeList.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip";
// A placement beyond the device is reported for every socket index, in the run or not.
const SkipWalkSite kSkipSite = {209, kFile, SKIP_CHECK_ALL_SOCKETS};

const char* const _BBSchemeName = "Skip Bad Blocks";
const u32 _BBUniqueID = 1;
const char* const _BBFileName = kFile;
const BadBlockMgr::BBSchemeCtr _fpBBSchemeCtr = BBMgr_Skip::Construct;
[[maybe_unused]] int _BBDummy = 0;

bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
}

} // namespace

void BBMgr_Skip_Register() {
    _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}

BBMgr_Skip::BBMgr_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_Skip::~BBMgr_Skip() {
    ose::dbgprintf("BBMgr_Skip: dtor\n");
}

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return new (ALIGNED_BUF)
        BBMgr_Skip(p->dev_blocks, p->img_blocks, p->blk_sz_pages, p->blk_bad_max, p->page_size,
                   p->spare_sz_words, p->prog_api_p, p->dev_width_bits, p->die_area_start, p->die_data_start,
                   p->die_area_end, p->die_data_end, p->dev_max_data_size, 0);
}

void BBMgr_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

u32 BBMgr_Skip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void BBMgr_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
}
