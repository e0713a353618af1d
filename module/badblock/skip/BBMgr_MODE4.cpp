/*
 * Gives ListBlockSkip the layout of the bad-block list and registers the result as a scheme;
 * placement and list handling are inherited. A change to the list format belongs in kLayout, a
 * change to the placement in the base, which other schemes share.
 */
#include "badblock/skip/BBMgr_MODE4.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_MODE4";
// The count is one byte; entries from byte 19.
const ListBlockLayout kLayout = {"NAND128MMODE4", 1, 19, false, kFile, 132};

} // namespace

BB_SCHEME_FILE(BBMgr_MODE4_Register, "Techsonic Mode4 style", 53, kFile, BBMgr_MODE4::Construct)

BBMgr_MODE4::BBMgr_MODE4(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                         u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                         u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : ListBlockSkip(kLayout, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                    widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                    bbMarkOffset) {}

BBMgr_MODE4::~BBMgr_MODE4() {
    ose::dbgprintf("BBMgr_MODE4: dtor\n");
}

// Passed to the registration above as the way to build this scheme.
BadBlockMgr* BBMgr_MODE4::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MODE4>(p);
}
