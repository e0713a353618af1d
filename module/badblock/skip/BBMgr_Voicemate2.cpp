#include "badblock/skip/BBMgr_Voicemate2.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

using namespace Voicemate;

namespace {

const char kFile[] = "..\\BBMgr_Voicemate2";

constexpr u32 kRegions = 3;
constexpr u32 kTail = 330;
// The lowest block the regions may start at: the last skip area begins there.
constexpr u32 kLastAreaFirst = 513;

const VoicemateLayout kLayout = {
    65,
    8,
    {2, 2, 2, 2, 2, 2, 2, 3},
    {2, 2, 2, 2, 2, 2, 2, 3},
    192,
    3,
    {{1, 64}, {193, 448}, {449, 512}},
    kLastAreaFirst,
    kTail,
    8,
    {
        {0, true, {1, false}},
        {19, false, {193, false}},
        {20, true, {193, false}},
        {21, false, {449, false}},
        {22, true, {449, false}},
        {23, false, {513, false}},
        {24, false, {kTail, true}},
        {25, false, {0, true}},
    },
    1,
    {{79, 80, 7, 90}},
    0,
};

} // namespace

BB_SCHEME_FILE(BBMgr_Voicemate2_Register, "Voicemate2", 51, kFile, BBMgr_Voicemate2::Construct)

BBMgr_Voicemate2::BBMgr_Voicemate2(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset)
    : VoicemateScheme(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                      dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                      kLayout, kFile) {}

BBMgr_Voicemate2::~BBMgr_Voicemate2() {
    ose::dbgprintf("BBMgr_Voicemate2: dtor\n");
}

BadBlockMgr* BBMgr_Voicemate2::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Voicemate2>(p);
}

// The three regions and the tail fill the top 1524 blocks; below them the fixed areas need
// blocks 0-512, so a smaller device would put regions over them (or below block 0).
u32 BBMgr_Voicemate2::RegionCountGet() {
    if (m_dev_blocks < kLastAreaFirst + kTail + kRegionBlocks * kRegions) {
        Fail(ALG_ERR_CONFIG_E, __LINE__,
             "Device does not contain the correct number of blocks for this method");
        return 0;
    }
    return kRegions;
}
