/*
 * Lays scheme 275 out for a larger device and registers it as scheme 280. The constructor hands
 * the base class a layout record that differs in its number function, file name and check lines;
 * the behaviour comes from the base.
 */
#include "badblock/reserved/BBMgr_RBA_LGE22.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

namespace {

const char kFile[] = "..\\BBMgr_RBA_LGE22";

void Lge22Numbers(u32 devBlocks, u32, ReserveNumbers& n) {
    // On a 4096-block device this gives logical table blocks 3952 and 3953, 3954 blocks to program
    // and a reserve of 128.
    BBMgrRBALGE25::LgeNumbersOf(devBlocks, 3952, 3968, n);
}

// Scheme 275's record with this layout's numbers and its own check lines, made on first
// use (scheme 275's record is another file's).
const ReserveTableLayout& Lge22Layout() {
    static const ReserveTableLayout layout = [] {
        // Copied by value, so the changes below leave scheme 275's own record alone.
        ReserveTableLayout l = BBMgrRBALGE25::kLayout;
        l.numbers = Lge22Numbers;
        l.file = kFile;
        l.checkLines[0] = 261;
        l.checkLines[1] = 264;
        l.checkLines[2] = 267;
        l.checkLines[3] = 270;
        return l;
    }();
    return layout;
}

} // namespace

BB_SCHEME_FILE(BBMgr_RBA_LGE22_Register, "RBALGE22", 280, kFile, BBMgrRBALGE22::Construct)

BBMgrRBALGE22::BBMgrRBALGE22(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset)
    : BBMgrRBALGE25(Lge22Layout(), devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                    widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                    bbMarkOffset) {}

BadBlockMgr* BBMgrRBALGE22::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrRBALGE22>(p);
}
