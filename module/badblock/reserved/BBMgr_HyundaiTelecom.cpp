#include "badblock/reserved/BBMgr_HyundaiTelecom.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_HyundaiTelecom";

void HyundaiNumbers(u32 devBlocks, u32, ReserveNumbers& n) {
    n.rbaStart = devBlocks - devBlocks / 1024 * 20 - 2;
    n.rbaBlocks = s32(devBlocks / 1024 * 20);
    n.ubaStart = 0;
    n.userBlocks = n.rbaStart;
    // The last two blocks on every device size: elsewhere they would fall into the user
    // area or past the device.
    n.bbtBlk = devBlocks - 2;
    n.bbtDupBlk = devBlocks - 1;
    n.progBlocks = devBlocks;
    n.walkBelow = n.rbaStart;
    n.countBelow = n.rbaStart;
    n.pairsBelow = n.bbtBlk;
    n.deselectFrom = n.rbaStart;
}

} // namespace

const ReserveTableLayout BBMgrHYUNDAI::kLayout = {
    HyundaiNumbers,
    {0x81, 0x7E, 0, 0},
    2,                                                   // signature bytes
    2,                                                   // field bytes
    false,                                               // fields big-endian
    false,                                               // next-candidate field
    0xFF,                                                // fill after the pairs
    ReserveTableLayout::PAGE_HAMMING_6,                  // page code
    ReserveTableLayout::TABLES_TOP_TWO,                  // table blocks
    false,                                               // the table blocks' other pages are the image's
    false,                                               // block 0: the base's check only
    true,                                                // base block-0 check
    true,                                                // select the tables, then deselect the reserve
    "Device Total Blocks=%d, Reserved Area Blocks = %d", // first line
    kFile,                                               // file
    {256, 259, 262, 266},                                // check lines
    true,                                                // RBA test over start + size
    nullptr,                                             // filler refusal
    0,                                                   // its line
    kFile,                                               // table error file
    0,                                                   // its line
};

BB_SCHEME_FILE(BBMgr_HyundaiTelecom_Register, "HYUNDAI", 218, kFile, BBMgrHYUNDAI::Construct)

BBMgrHYUNDAI::BBMgrHYUNDAI(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset)
    : ReserveTableScheme(kLayout, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                         widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                         bbMarkOffset) {}

BBMgrHYUNDAI::~BBMgrHYUNDAI() {
    ose::dbgprintf("BBMgrHYUNDAI: dtor\n");
}

BadBlockMgr* BBMgrHYUNDAI::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrHYUNDAI>(p);
}
