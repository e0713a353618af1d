/*
 * Supplies the constant rules that turn the shared RequiredGoodSkip base into this scheme. The
 * constructor passes them on with the device geometry, and the class itself adds only its factory
 * and a destructor trace.
 */
#include "badblock/skip/BBMgr_Skip_Inventec.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_Inventec";
const u32 kMarkBytes[] = {5, 21, 37, 53};
// Filled by position, so the order must match the Rules members. The closing 4 is the length of
// kMarkBytes and must change with it, and a reworded message must keep its three integer places in
// the same order.
const RequiredGoodSkip::Rules kRules = {
    kFile,
    "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n",
    false,
    0,
    10,
    BadBlockMgr::SPECIAL_BBMARK_LOW_ANY,
    kMarkBytes,
    4,
};

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_Inventec_Register, "Skip_Inventec", 88, kFile, BBMgr_Skip_Inventec::Construct)

BBMgr_Skip_Inventec::BBMgr_Skip_Inventec(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                         u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                         u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : RequiredGoodSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                       dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                       kRules) {}

BBMgr_Skip_Inventec::~BBMgr_Skip_Inventec() {
    ose::dbgprintf("BBMgr_Skip_Inventec: dtor\n");
}

BadBlockMgr* BBMgr_Skip_Inventec::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_Inventec>(p);
}
