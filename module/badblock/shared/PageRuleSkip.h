// The base of the schemes for multi-level-cell devices that place the image exactly as
// "Skip Bad Blocks" does (logical block n on the n-th good block of each socket) but leave
// some pages unprogrammed: a page the scheme's rule names gets four null pointers, so the
// engine neither programs nor verifies it on any socket. Read-back sees every page.
//
// The rule is either a fixed list of pages of logical block 0 (data: the schemes differ
// only in their list) or a scheme's own test of the page.
#pragma once

#include "SkipWalk.h"
#include "badblock/BadBlockMgr.h"

// Pages of logical block 0 left blank; numbers beyond the pages per block never occur.
struct BlankPageList {
    const u32* pages;
    u32 count;
};

// Pages 2-5, 126 and 127.
extern const BlankPageList kMlcBlankPages;
// Pages 4-9, 126 and 127.
extern const BlankPageList kMlc2BlankPages;

class PageRuleSkip : public BadBlockMgr {
public:
    // A null list: the rule is LeavesPageBlank of the scheme. A placement beyond the device
    // is reported at the site.
    PageRuleSkip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset, const BlankPageList* blankPages,
                 const SkipWalkSite& site);

    // The skip from block 0.
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // The page's place in the image window, shared by all sockets; null for a page the
    // rule leaves blank.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    // The skip from startBlk, as "Skip Bad Blocks" places it.
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);

protected:
    // Whether the page (its image bytes at imagePage) stays unprogrammed. The default is
    // the list's rule: the listed pages of logical block 0.
    virtual bool LeavesPageBlank(u32 blk, u32 page, const u8* imagePage);

private:
    const BlankPageList* m_blankPages;
    SkipWalkSite m_site;
};
