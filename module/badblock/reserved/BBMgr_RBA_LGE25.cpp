/*
 * Describes the scheme by a constant layout record and a function for the block numbers, and hands
 * the record to ReserveTableScheme. LgeNumbersOf takes the two boundaries as arguments, so a
 * derived scheme with its own record can reuse it for another device size. The public constructor
 * passes kLayout to the protected one, which is also the way in for such a derived class.
 */
#include "badblock/reserved/BBMgr_RBA_LGE25.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_RBA_LGE25";

// Declared ahead of the record, which needs its address.
void Lge25Numbers(u32 devBlocks, u32, ReserveNumbers& n);

} // namespace

// The LGE22 variant reports its missing table block from here too.
const ReserveTableLayout BBMgrRBALGE25::kLayout = {
    Lge25Numbers,
    {0x81, 0x92, 0xA5, 0xA7},
    4,                                                   // signature bytes
    4,                                                   // field bytes
    true,                                                // fields big-endian
    true,                                                // next-candidate field
    0x00,                                                // fill after the pairs
    ReserveTableLayout::PAGE_BCH4_SPARE,                 // page code
    ReserveTableLayout::TABLES_SEARCHED,                 // table blocks
    true,                                                // filler
    true,                                                // block 0 line
    true,                                                // base block-0 check
    false,                                               // deselect, then select the tables
    "Device Total Blocks=%d, Reserved Area Blocks = %d", // first line
    kFile,                                               // file
    {306, 309, 312, 315},                                // check lines
    false,                                               // RBA test over start + size
    "Malloc is not successful.",                         // filler refusal
    0,                                                   // its line
    kFile,                                               // table error file
    615,                                                 // its line
};

namespace {

void Lge25Numbers(u32 devBlocks, u32, ReserveNumbers& n) {
    BBMgrRBALGE25::LgeNumbersOf(devBlocks, 1976, 1984, n);
}

} // namespace

BB_SCHEME_FILE(BBMgr_RBA_LGE25_Register, "RBALGE25", 275, kFile, BBMgrRBALGE25::Construct)

BBMgrRBALGE25::BBMgrRBALGE25(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset)
    : BBMgrRBALGE25(kLayout, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                    widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                    bbMarkOffset) {}

BBMgrRBALGE25::BBMgrRBALGE25(const ReserveTableLayout& layout, u32 devBlocks, u32 imgBlocks,
                             u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords, FlashProgAPI* api,
                             u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                             u32 devMaxDataSize, u32 bbMarkOffset)
    : ReserveTableScheme(layout, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                         widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                         bbMarkOffset) {}

// BBMgrRBALGE22 declares no destructor, so its objects log this line too.
BBMgrRBALGE25::~BBMgrRBALGE25() {
    ose::dbgprintf("BBMgrRBALGE25: dtor\n");
}

BadBlockMgr* BBMgrRBALGE25::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrRBALGE25>(p);
}

void BBMgrRBALGE25::LgeNumbersOf(u32 devBlocks, u32 userBlocks, u32 rbaStart, ReserveNumbers& n) {
    n.rbaStart = rbaStart;
    // The signed subtraction lets a device that ends below the reserve give a negative size
    // instead of a huge one: 1024 blocks give 1024 - 1984 = -960, while 2048 give 64.
    n.rbaBlocks = s32(devBlocks) - s32(rbaStart);
    n.ubaStart = 0;
    n.userBlocks = userBlocks;
    n.bbtBlk = userBlocks;
    n.bbtDupBlk = userBlocks + 1;
    // The user blocks and the two table blocks: 1976 + 2 = 1978 for scheme 275.
    n.progBlocks = userBlocks + 2;
    // The walk and the pairs run up to the reserve and so take in the table area, while the count
    // stops at the last user block: limits of 1984, 1984 and 1976 for scheme 275.
    n.walkBelow = rbaStart;
    n.countBelow = userBlocks;
    n.pairsBelow = rbaStart;
    // The table blocks lie at or above this limit, so the deselection takes them out as well. The
    // layout record therefore has to deselect first and select the tables afterwards; the other
    // order would lose them.
    n.deselectFrom = userBlocks;
}
