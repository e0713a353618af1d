/*
 * Registers a scheme whose placement comes wholly from BlockZeroSkip; the code here only supplies
 * the settings that the constructor hands to that base, along with the factory and a destructor
 * trace.
 */
#include "badblock/skip/BBMgr_Skip_with_Check_image_ECC.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_with_Check_image_ECC";
// Goes to the base together with BLOCK_ZERO_MAY_BE_BAD. The last field selects the check over all
// sockets, where the Reed-Solomon scheme limits it to active ones.
const SkipWalkSite kSkipSite = {209, kFile, SKIP_CHECK_ALL_SOCKETS};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_with_Check_image_ECC_Register, "Skip with Check image ECC", 254, kFile,
               BBMgr_Skip_with_Check_image_ECC::Construct)

BBMgr_Skip_with_Check_image_ECC::BBMgr_Skip_with_Check_image_ECC(
    u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
    FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
    u32 devMaxDataSize, u32 bbMarkOffset)
    : BlockZeroSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                    dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                    BLOCK_ZERO_MAY_BE_BAD, kSkipSite) {}

BBMgr_Skip_with_Check_image_ECC::~BBMgr_Skip_with_Check_image_ECC() {
    ose::dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n");
}

BadBlockMgr* BBMgr_Skip_with_Check_image_ECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_with_Check_image_ECC>(p);
}
