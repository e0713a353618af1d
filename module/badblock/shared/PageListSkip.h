// The page-list schemes: "Skip Bad Blocks" with a fixed list of pages of logical block 0
// left unprogrammed. They differ only in data (the list, the class name of their debug
// lines, the site their walk reports at), so one body serves them: a scheme file defines
// its record and registers PageListSkip over it.
#pragma once

#include "PageRuleSkip.h"
#include "SchemeFactory.h"
#include "platform/ose.h"

struct PageListScheme {
    const char* className; // the scheme's class as its debug lines name it
    const BlankPageList* pages;
    SkipWalkSite site;
};

template <const PageListScheme& S> class PageListSkip final : public PageRuleSkip {
public:
    PageListSkip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
        : PageRuleSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                       dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                       S.pages, S.site) {}
    ~PageListSkip() override { ose::dbgprintf("%s: dtor\n", S.className); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<PageListSkip>(p); }
};
