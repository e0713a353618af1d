/*
 * Supplies the shared required-good-blocks skip with this scheme's rules: its message, its mark
 * descriptor and the file name for errors. The class adds no behaviour of its own beyond
 * construction and a trace in the destructor, so placement and the refusal of bad blocks are the
 * base class's work.
 */
#include "badblock/skip/BBMgr_Skip_RGB.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_RGB";
// kRules passes this array followed by a 1, its length; change the two together.
const u32 kMarkBytes[] = {5};
// The message takes three integers in this order: the bad block, then the first and last block of
// the area.
const RequiredGoodSkip::Rules kRules = {
    kFile,
    "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n",
    true,
    0,
    0,
    BadBlockMgr::SPECIAL_BBMARK_LOW_ALL,
    kMarkBytes,
    1,
};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_RGB_Register, "Skip with Required Good Blocks", 94, kFile,
               BBMgr_Skip_RGB::Construct)

BBMgr_Skip_RGB::BBMgr_Skip_RGB(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : RequiredGoodSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                       dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                       kRules) {}

BBMgr_Skip_RGB::~BBMgr_Skip_RGB() {
    ose::dbgprintf("BBMgr_Skip_RGB: dtor\n");
}

BadBlockMgr* BBMgr_Skip_RGB::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_RGB>(p);
}
