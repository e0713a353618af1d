/*
 * Maps logical blocks to good physical blocks by delegating to the shared skip walk, with no state
 * of its own. BlockNumTranslate does the mapping for the sockets, and the two count methods give
 * the number of logical blocks to program and read.
 */
#include "badblock/skip/BBMgr_Thales_Nav_Skip.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Thales_Nav_Skip";
const SkipWalkSite kSkipSite = {250, kFile, SKIP_CHECK_ALL_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_Thales_Nav_Skip_Register, "Thales Navigation Skip", 23, kFile,
               BBMgr_Thales_Nav_Skip::Construct)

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
    return ConstructScheme<BBMgr_Thales_Nav_Skip>(p);
}

// The walk starts at block 0 and fills phys with one block per socket. On a socket whose only bad
// block is 2, logical blocks 0 and 1 stay in place and logical block 2 lands on 3.
void BBMgr_Thales_Nav_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    SkipWalk(*this, logBlk, phys, 0, kSkipSite);
}

u32 BBMgr_Thales_Nav_Skip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Thales_Nav_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}
