#include "badblock/skip/BBMgr_Skip_MLC5.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_MLC5";
const SkipWalkSite kSkipSite = {239, kFile, SKIP_CHECK_ALL_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_MLC5_Register, "Skip bad blocks MLC5", 186, kFile, BBMgr_Skip_MLC5::Construct)

BBMgr_Skip_MLC5::BBMgr_Skip_MLC5(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : PageRuleSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                   dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                   &kMlc2BlankPages, kSkipSite) {}

BBMgr_Skip_MLC5::~BBMgr_Skip_MLC5() {
    ose::dbgprintf("BBMgr_Skip_MLC5: dtor\n");
}

BadBlockMgr* BBMgr_Skip_MLC5::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MLC5>(p);
}
