/*
 * Binds the shared IceraHeaderScheme to one variant: the class adds a constructor that passes the
 * variant on and a factory for the scheme list, and the rest is inherited.
 */
#include "BBMgr_ICERA.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

namespace {
const char kFile[] = "..\\BBMgr_ICERA";
// The flag is false here and true in the 4-bit ECC scheme; apart from the names, it is all that
// separates the two. A change in the base class therefore reaches both.
const IceraHeaderScheme::Variant kVariant = {"BBMgr_ICERA", kFile, false};
} // namespace

BB_SCHEME_FILE(BBMgr_ICERA_Register, "BBM ICERA", 152, kFile, BBMgr_ICERA::Construct)

BBMgr_ICERA::BBMgr_ICERA(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                         u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                         u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : IceraHeaderScheme(kVariant, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                        widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                        bbMarkOffset) {}

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_ICERA>(p);
}
