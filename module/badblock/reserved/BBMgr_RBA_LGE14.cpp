#include "badblock/reserved/BBMgr_RBA_LGE14.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_RBA_LGE14";

void Lge14Numbers(u32 devBlocks, u32, ReserveNumbers& n) {
    n.rbaStart = 960;
    n.rbaBlocks = s32(devBlocks) - 960;
    n.ubaStart = 1;
    n.userBlocks = 959;
    n.bbtBlk = 0;
    n.bbtDupBlk = ReserveTableLayout::kNoBlock;
    n.progBlocks = 960;
    n.walkBelow = 960; // block 0 too: its data goes nowhere, but it is listed with a replacement
    n.countBelow = 960;
    n.pairsBelow = 960;
    n.deselectFrom = 960;
}

} // namespace

// Its own acceptance check passes a bad block 0 over: the map is built first, and the
// socket fails with the scheme's own line.
const ReserveTableLayout BBMgrRBALGE14::kLayout = {
    Lge14Numbers,
    {0xA6, 0xA5, 0x92, 0x81},
    4,                                                   // signature bytes
    4,                                                   // field bytes
    false,                                               // fields big-endian
    true,                                                // next-candidate field
    0x00,                                                // fill after the pairs
    ReserveTableLayout::PAGE_RS_CHUNKS,                  // page code
    ReserveTableLayout::TABLES_BLOCK0,                   // table blocks
    true,                                                // filler
    true,                                                // block 0 line
    false,                                               // base block-0 check
    true,                                                // select the table, then deselect the reserve
    "Device Total Blocks=%d, Reserved Area Blocks = %d", // first line
    kFile,                                               // file
    {343, 346, 349, 352},                                // check lines
    false,                                               // RBA test over start + size
    "No enough space for malloc m_PBankpage.",           // filler refusal
    372,                                                 // its line
    kFile,                                               // table error file
    0,                                                   // its line
};

BB_SCHEME_FILE(BBMgr_RBA_LGE14_Register, "RBALGE14", 277, kFile, BBMgrRBALGE14::Construct)

BBMgrRBALGE14::BBMgrRBALGE14(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset)
    : ReserveTableScheme(kLayout, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                         widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                         bbMarkOffset) {}

BBMgrRBALGE14::~BBMgrRBALGE14() {
    ose::dbgprintf("BBMgrRBALGE14: dtor\n");
}

BadBlockMgr* BBMgrRBALGE14::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrRBALGE14>(p);
}
