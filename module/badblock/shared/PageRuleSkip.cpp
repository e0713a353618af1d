/*
 * Places blocks with the shared skip walk and filters page data on its way to the engine.
 * PageDataGet lets the base fill in the pointers, then clears them if LeavesPageBlank names the
 * page. NumBlocksReadGet forwards to the virtual NumBlocksProgGet, so overriding the latter
 * changes both ranges.
 */
#include "badblock/shared/PageRuleSkip.h"

namespace {

const u32 kMlcPages[] = {2, 3, 4, 5, 126, 127};
const u32 kMlc2Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};

} // namespace

// The count comes from the array itself, 6 here and 8 below, so a list can grow without a second
// edit.
const BlankPageList kMlcBlankPages = {kMlcPages, u32(sizeof kMlcPages / sizeof kMlcPages[0])};
const BlankPageList kMlc2BlankPages = {kMlc2Pages, u32(sizeof kMlc2Pages / sizeof kMlc2Pages[0])};

PageRuleSkip::PageRuleSkip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset, const BlankPageList* blankPages, const SkipWalkSite& site)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_blankPages(blankPages), m_site(site) {}

void PageRuleSkip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

u32 PageRuleSkip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 PageRuleSkip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void PageRuleSkip::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, m_site);
}

void PageRuleSkip::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    // The base goes first because the rule is handed data[0], and because the mode set below must
    // replace whatever the base chose.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (!LeavesPageBlank(blk, page, data[0]))
        return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        data[i] = nullptr;
}

bool PageRuleSkip::LeavesPageBlank(u32 blk, u32 page, const u8*) {
    // With a null list no page is blank here, so a scheme that passes null has to override this
    // method to have a rule.
    if (blk != 0 || !m_blankPages)
        return false;
    for (u32 k = 0; k < m_blankPages->count; ++k)
        if (m_blankPages->pages[k] == page)
            return true;
    return false;
}
