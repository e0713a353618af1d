/*
 * Offers the "Skip SG BBT MPF V2" scheme as a thin class over SgV2Scheme, which supplies the
 * behaviour; what is set here is the constructor argument 4, the count of leading pages the tables
 * take in their block before the image may start.
 */
#include "BBMgr_Skip_SG_BBT_MPF_V2.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_SG_BBT_MPF_V2.cpp";
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_SG_BBT_MPF_V2_Register, "Skip SG BBT MPF V2", 272, kFile,
               BBMgr_Skip_SG_BBT_MPF_V2::Construct)

BBMgr_Skip_SG_BBT_MPF_V2::BBMgr_Skip_SG_BBT_MPF_V2(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                   u32 maxBad, u32 mainWords, u32 spareWords,
                                                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                   u32 devMaxDataSize, u32 bbMarkOffset)
    : SgV2Scheme(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset, 4, kFile) {
}

BBMgr_Skip_SG_BBT_MPF_V2::~BBMgr_Skip_SG_BBT_MPF_V2() {
    ose::dbgprintf("BBMgr_Skip_SG_BBT_MPF_V2: dtor\n");
}

// The registration above names this function, so the signature has to stay as it is; the object
// itself comes from the template the sibling schemes share.
BadBlockMgr* BBMgr_Skip_SG_BBT_MPF_V2::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_SG_BBT_MPF_V2>(p);
}
