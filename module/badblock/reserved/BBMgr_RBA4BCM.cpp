#include "badblock/reserved/BBMgr_RBA4BCM.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_RBA4BCM";

void Rba4BcmNumbers(u32 devBlocks, u32 mainBytes, ReserveNumbers& n) {
    n.rbaBlocks = s32(devBlocks / 1024 * 32);
    n.rbaStart = devBlocks - u32(n.rbaBlocks);
    n.ubaStart = 0;
    n.userBlocks = n.rbaStart;
    n.bbtBlk = n.rbaStart - (mainBytes <= 2048 ? 32 : 16);
    n.bbtDupBlk = n.rbaStart - 1;
    n.progBlocks = n.userBlocks + 2;
    n.walkBelow = n.bbtBlk + 1; // the table block too: it gets a replacement, but no pair
    n.countBelow = n.bbtBlk + 1;
    n.pairsBelow = n.bbtBlk;
    n.deselectFrom = n.rbaStart;
}

} // namespace

const ReserveTableLayout BBMgrRBA4BCM::kLayout = {
    Rba4BcmNumbers,
    {0x81, 0x92, 0xA5, 0xA7},
    4,                                              // signature bytes
    4,                                              // field bytes
    true,                                           // fields big-endian
    true,                                           // next-candidate field
    0x00,                                           // fill after the pairs
    ReserveTableLayout::PAGE_BCH13_SPARE,           // page code
    ReserveTableLayout::TABLES_SEARCHED_BELOW_DUP,  // table blocks
    false,                                          // the table blocks' other pages are the image's
    false,                                          // block 0: the base's check only
    true,                                           // base block-0 check
    true,                                           // select the tables, then deselect the reserve
    "Device Total Blocks=%d, Reserved Area Blocks", // first line
    kFile,                                          // file
    {283, 286, 289, 293},                           // check lines
    true,                                           // RBA test over start + size
    nullptr,                                        // filler refusal
    0,                                              // its line
    kFile,                                          // table error file
    0,                                              // its line
};

BB_SCHEME_FILE(BBMgr_RBA4BCM_Register, "BCM Rererved Style", 193, kFile, BBMgrRBA4BCM::Construct)

BBMgrRBA4BCM::BBMgrRBA4BCM(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset)
    : ReserveTableScheme(kLayout, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                         widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                         bbMarkOffset) {}

BBMgrRBA4BCM::~BBMgrRBA4BCM() {
    ose::dbgprintf("BBMgrRBA4BCM: dtor\n");
}

BadBlockMgr* BBMgrRBA4BCM::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrRBA4BCM>(p);
}
