/*
 * Binds IceraHeaderScheme to its 4-bit ECC variant; the class itself holds only the constructor
 * and the factory, so behaviour is changed in the base class and not here.
 */
#include "BBMgr_ICERA_4bitECC.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"

namespace {
const char kFile[] = "..\\BBMgr_ICERA_4bitECC";
// The true flag selects both differences from the plain scheme, the BCH spare code and the extra
// block number in the header record. The constant lives as long as the program, so it outlasts any
// scheme built from it.
const IceraHeaderScheme::Variant kVariant = {"BBMgr_ICERA_4bitECC", kFile, true};
} // namespace

BB_SCHEME_FILE(BBMgr_ICERA_4bitECC_Register, "BBM ICERA 4bit ECC", 240, kFile, BBMgr_ICERA_4bitECC::Construct)

BBMgr_ICERA_4bitECC::BBMgr_ICERA_4bitECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                         u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                         u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : IceraHeaderScheme(kVariant, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                        widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                        bbMarkOffset) {}

BadBlockMgr* BBMgr_ICERA_4bitECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_ICERA_4bitECC>(p);
}
