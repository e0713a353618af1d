/*
 * Registers a second scheme on ListBlockSkip that differs from the Mode4 one in its layout
 * constant, not in code of its own. Its count takes two bytes, so it can go up to 65535 where a
 * one-byte count ends at 255, and the entries start one byte later.
 */
#include "badblock/skip/BBMgr_MODE5.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_MODE5";
// The count is 16 bits; entries from byte 20; the list block selected for program and erase.
const ListBlockLayout kLayout = {"NAND002GMODE5", 2, 20, true, kFile, 189};

} // namespace

BB_SCHEME_FILE(BBMgr_MODE5_Register, "Techsonic Mode5 style", 72, kFile, BBMgr_MODE5::Construct)

BBMgr_MODE5::BBMgr_MODE5(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                         u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                         u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : ListBlockSkip(kLayout, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                    widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                    bbMarkOffset) {}

BBMgr_MODE5::~BBMgr_MODE5() {
    ose::dbgprintf("BBMgr_MODE5: dtor\n");
}

// Passed to the registration above as the way to build this scheme.
BadBlockMgr* BBMgr_MODE5::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MODE5>(p);
}
