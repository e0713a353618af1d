/*
 * Places logical blocks with the shared skip walk and keeps no state beyond that of the base
 * class. Both translation forms end in the one with a start block, which makes the only call to
 * SkipWalk. The block counts for programming and reading come from one function, so the two
 * operations cover the same blocks.
 */
#include "badblock/skip/BBMgr_Skip_Monahans_ECC.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_Monahans_ECC";
const SkipWalkSite kSkipSite = {239, kFile, SKIP_CHECK_ALL_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_Monahans_ECC_Register, "Skip With Monahans ECC", 192, kFile,
               BBMgr_Skip_Monahans_ECC::Construct)

BBMgr_Skip_Monahans_ECC::BBMgr_Skip_Monahans_ECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                                 u32 mainWords, u32 spareWords, FlashProgAPI* api,
                                                 u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                                                 u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                                 u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_Skip_Monahans_ECC::~BBMgr_Skip_Monahans_ECC() {
    ose::dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n");
}

BadBlockMgr* BBMgr_Skip_Monahans_ECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_Monahans_ECC>(p);
}

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // The start-block form is virtual, so a derived class that overrides it changes this form too.
    BlockNumTranslate(logBlk, phys, 0);
}

u32 BBMgr_Skip_Monahans_ECC::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Skip_Monahans_ECC::NumBlocksReadGet() {
    // Also a virtual call: an override of the programming count carries over to reading.
    return NumBlocksProgGet();
}

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    // kSkipSite carries this file's name and the flag that extends the check to every socket.
    SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
}
