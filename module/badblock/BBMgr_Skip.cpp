/*
 * Places each socket's image blocks around its bad blocks by handing the work to the shared skip
 * walk. Both translate overloads end in one SkipWalk call that gets this object, the start block
 * and the error site. The block counts come from SkipWalkProgBlocks.
 */
#include "BBMgr_Skip.h"

#include "BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip";
// A placement beyond the device is reported for every socket index, in the run or not.
const SkipWalkSite kSkipSite = {209, kFile, SKIP_CHECK_ALL_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_Register, "Skip Bad Blocks", 1, kFile, BBMgr_Skip::Construct)

BBMgr_Skip::BBMgr_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_Skip::~BBMgr_Skip() {
    ose::dbgprintf("BBMgr_Skip: dtor\n");
}

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip>(p);
}

// The call is virtual, so a derived class that overrides the form with a start block changes this
// one as well.
void BBMgr_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

u32 BBMgr_Skip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

// Goes through the virtual program count, so a derived class that overrides only that one reads
// back as many blocks as it programs.
u32 BBMgr_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void BBMgr_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
}
