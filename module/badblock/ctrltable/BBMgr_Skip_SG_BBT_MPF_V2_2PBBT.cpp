/*
 * Offers the "Skip SG BBT MPF V2 2PBBT" scheme as a thin class over SgV2Scheme with 2 as the count
 * of leading table pages, so the image may start at page 2 of a table block.
 */
#include "BBMgr_Skip_SG_BBT_MPF_V2_2PBBT.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Skip_SG_BBT_MPF_V2_2PBBT.cpp";
} // namespace

// Name and page count set this scheme apart from its four-page sibling; changing the count would
// move the first image page in the table blocks.
BB_SCHEME_FILE(BBMgr_Skip_SG_BBT_MPF_V2_2PBBT_Register, "Skip SG BBT MPF V2 2PBBT", 303, kFile,
               BBMgr_Skip_SG_BBT_MPF_V2_2PBBT::Construct)

BBMgr_Skip_SG_BBT_MPF_V2_2PBBT::BBMgr_Skip_SG_BBT_MPF_V2_2PBBT(
    u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
    FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
    u32 devMaxDataSize, u32 bbMarkOffset)
    : SgV2Scheme(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset, 2, kFile) {
}

BBMgr_Skip_SG_BBT_MPF_V2_2PBBT::~BBMgr_Skip_SG_BBT_MPF_V2_2PBBT() {
    ose::dbgprintf("BBMgr_Skip_SG_BBT_MPF_V2_2PBBT: dtor\n");
}

BadBlockMgr* BBMgr_Skip_SG_BBT_MPF_V2_2PBBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_SG_BBT_MPF_V2_2PBBT>(p);
}
