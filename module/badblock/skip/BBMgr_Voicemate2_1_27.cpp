/*
 * Describes a fixed Voicemate layout as a table for the shared VoicemateScheme base and adds a
 * configurable number of language regions. RegionCountGet reads and checks that number, keeping it
 * in m_lang_cnt.
 */
#include "badblock/skip/BBMgr_Voicemate2_1_27.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

using namespace Voicemate;

namespace {

const char kFile[] = "..\\BBMgr_Voicemate2_1_27";
const char kLangCnt[] = "Voicemate2 - language cnt";

// The last skip area begins at 449; the regions must start above it.
constexpr u32 kLastAreaFirst = 449;

// Initialised by position, so the order must follow VoicemateLayout. The first size list adds up
// to 1 + 7*2 + 2*4 = 23 blocks, which from block 65 reaches block 87; logical block 88 starts the
// next part.
const VoicemateLayout kLayout = {
    65,
    10,
    {1, 2, 2, 2, 2, 2, 2, 2, 4, 4},
    {1, 2, 2, 2, 2, 2, 2, 2, 2, 3},
    128,
    3,
    {{1, 64}, {129, 384}, {385, 448}},
    kLastAreaFirst,
    0,
    6,
    {
        {0, true, {1, false}},
        {22, false, {129, false}},
        {23, true, {129, false}},
        {24, false, {385, false}},
        {25, true, {385, false}},
        {26, false, {449, false}},
    },
    2,
    {{80, 81, 8, 0}, {84, 85, 9, 10}},
    20,
};

} // namespace

// Scheme 51 is listed under the same name; the number 65 tells them apart.
BB_SCHEME_FILE(BBMgr_Voicemate2_1_27_Register, "Voicemate2", 65, kFile, BBMgr_Voicemate2_1::Construct)

BBMgr_Voicemate2_1::BBMgr_Voicemate2_1(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : VoicemateScheme(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                      dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                      kLayout, kFile),
      m_lang_cnt(0) {}

BBMgr_Voicemate2_1::~BBMgr_Voicemate2_1() {
    ose::dbgprintf("BBMgr_Voicemate2_1: dtor\n");
}

BadBlockMgr* BBMgr_Voicemate2_1::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Voicemate2_1>(p);
}

// Four or five regions, and never so many that they reach down over the fixed areas.
u32 BBMgr_Voicemate2_1::RegionCountGet() {
    // Cleared so that a count from an earlier call cannot pass the check if the lookup stores
    // nothing.
    m_lang_cnt = 0;
    SFValueGetPrivate(kLangCnt, &m_lang_cnt, 343, kFile);
    const bool counted = m_lang_cnt == 4 || m_lang_cnt == 5;
    // The count is tested first, so a huge value never reaches the multiplication. With 398-block
    // regions, four need more than 449 + 1592 = 2041 blocks and five more than 2439, so a
    // 2048-block device takes four only.
    if (!counted || m_dev_blocks <= kLastAreaFirst + kRegionBlocks * m_lang_cnt) {
        Fail(ALG_ERR_CONFIG_E, 345, "Parameter out of range: Voicemate2 - language cnt ");
        return 0;
    }
    return m_lang_cnt;
}
