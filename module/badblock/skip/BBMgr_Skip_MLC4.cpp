#include "badblock/skip/BBMgr_Skip_MLC4.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_MLC4";
const SkipWalkSite kSkipSite = {239, kFile, SKIP_CHECK_ALL_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_MLC4_Register, "Skip bad blocks MLC4", 176, kFile, BBMgr_Skip_MLC4::Construct)

BBMgr_Skip_MLC4::BBMgr_Skip_MLC4(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : PageRuleSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                   dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                   &kMlc2BlankPages, kSkipSite) {}

BBMgr_Skip_MLC4::~BBMgr_Skip_MLC4() {
    ose::dbgprintf("BBMgr_Skip_MLC4: dtor\n");
}

BadBlockMgr* BBMgr_Skip_MLC4::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MLC4>(p);
}
