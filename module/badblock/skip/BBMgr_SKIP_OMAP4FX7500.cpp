/*
 * Sets up a BlockZeroSkip with two fixed choices: block 0 must be good, and the skip walk checks
 * all sockets. The constructor hands both to the base class, and no block translation is
 * overridden here, so the mapping is entirely the base's. Construct is the factory given to the
 * registration.
 */
#include "badblock/skip/BBMgr_SKIP_OMAP4FX7500.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_SKIP_OMAP4FX7500";
// Constant and of static lifetime, so it outlives each scheme object that is built from it.
const SkipWalkSite kSkipSite = {209, kFile, SKIP_CHECK_ALL_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_SKIP_OMAP4FX7500_Register, "SKIP OMAP4FX7500", 228, kFile,
               BBMgr_SKIP_OMAP4FX7500::Construct)

BBMgr_SKIP_OMAP4FX7500::BBMgr_SKIP_OMAP4FX7500(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                               u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                               u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                               u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BlockZeroSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                    dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                    BLOCK_ZERO_MUST_BE_GOOD, kSkipSite) {}

BBMgr_SKIP_OMAP4FX7500::~BBMgr_SKIP_OMAP4FX7500() {
    ose::dbgprintf("BBMgr_SKIP_OMAP4FX7500: dtor\n");
}

BadBlockMgr* BBMgr_SKIP_OMAP4FX7500::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SKIP_OMAP4FX7500>(p);
}
