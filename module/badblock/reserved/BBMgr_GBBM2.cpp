/*
 * Registers a bad-block scheme whose methods are mostly thin forwards: each hands the object
 * itself to the shared Gbbm functions, so the state lives in the object's public fields and not
 * here. What this code decides itself is the spare-area mode given to page generation and, in
 * PageDataGet, how a control-block page is served for each page size. For 1024-word pages a small
 * table maps control block and page to a composition, which is then laid over blank or image data.
 */
#include "badblock/reserved/BBMgr_GBBM2.h"

#include "badblock/BBSchemeList.h"
#include "badblock/reserved/GbbmScheme.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_GBBM2";

// 1024-word pages: the first UPCB block's page 0 is its PCB page over an erased page,
// page 1 the UBMP page; the LPCB block's page 0 its PCB page over the image's page 0,
// page 1 the LBMP page; everything else erased.
constexpr GbbmComposition kUpcbOverBlank = GbbmPcbComposition(GBBM_PAGE_UPCB, false);
constexpr GbbmComposition kLpcbOverImage = GbbmPcbComposition(GBBM_PAGE_LPCB, true);
constexpr GbbmComposition kUbmpComposed = GbbmMapComposition(GBBM_PAGE_UBMP);
constexpr GbbmComposition kLbmpComposed = GbbmMapComposition(GBBM_PAGE_LBMP);
// Looked up by control-block index d and page: d = 2 with page 1 gives the LBMP page, while d = 1
// has no row at all, so that block is served through the null-row path.
const GbbmServeRow kServe1024[] = {
    {0, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UPCB, &kUpcbOverBlank},
    {0, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UBMP, &kUbmpComposed},
    {2, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LPCB, &kLpcbOverImage},
    {2, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LBMP, &kLbmpComposed},
};
constexpr u32 kServe1024Rows = sizeof kServe1024 / sizeof kServe1024[0];

} // namespace

BB_SCHEME_FILE(BBMgr_GBBM2_Register, "Samsung GBBM2", 33, kFile, BBMgr_GBBM2::Construct)

BBMgr_GBBM2::BBMgr_GBBM2(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                         u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                         u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_DataWidth(widthBits), m_UnlockedAreaParamName("Unlocked area: Start block") {}

BBMgr_GBBM2::~BBMgr_GBBM2() {
    ose::dbgprintf("BBMgr_GBBM2: dtor\n");
    // Runs while the base part of the object still exists, since the release works through *this.
    GbbmPages::ReleaseSet(*this, Gbbm::Pages(*this), m_pBlankPage);
}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GBBM2>(p);
}

void BBMgr_GBBM2::Initialize() {
    Gbbm::InitializeStart(*this, kFile);
    Gbbm::ReadAreas(*this, kFile);
    Gbbm::PostUnlockedStart(*this);
    Gbbm::InitializeEnd(*this, kFile);
}

int BBMgr_GBBM2::BadBlocksReadNotify() {
    return Gbbm::BadBlocksRead(*this);
}

int BBMgr_GBBM2::CalculateReplacementBlks() {
    return Gbbm::CalculateReplacements(*this, kFile);
}

int BBMgr_GBBM2::PCBBufferGenerate() {
    // 512-word pages on a 16-bit bus keep their spare area erased.
    return Gbbm::GeneratePages(*this, GBBM_SPARE_BLANK, kFile);
}

void BBMgr_GBBM2::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    Gbbm::Translate(*this, logBlk, phys, kFile);
}

// The page number is ignored, so every page of a block gets the same word count.
u32 BBMgr_GBBM2::NumWordsProgPerPageGet(u32 blk, u32) {
    return Gbbm::ProgWords(*this, blk);
}

u32 BBMgr_GBBM2::NumWordsReadPerPageGet(u32, u32) {
    return Gbbm::ReadWords(*this);
}

void BBMgr_GBBM2::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    u32 d = 0;
    // False ends the call here; otherwise d now holds the control-block index that the code below
    // selects by.
    if (!Gbbm::ControlPage(*this, blk, page, mode, data, window, d, kFile))
        return;
    // m_page_size counts words: 1024 is 2048 bytes on a 16-bit bus but only 1024 bytes on an 8-bit
    // one, hence the extra fit check in that case.
    switch (m_page_size) {
    case 512:
        return Gbbm::Serve512(*this, blk, page, d, mode, data, window);
    case 1024: {
        // The composition's sectors fill a 2048-byte main area.
        if (!GbbmPages::CanCompose(*this))
            return Gbbm::NoSpareArea(*this, kFile);
        const GbbmServeRow* row = GbbmPages::FindServe(kServe1024, kServe1024Rows, d, page);
        // A null row must leave here, because the code below dereferences it.
        if (!row)
            return GbbmPages::HandPage(Gbbm::Pages(*this), row, mode, data);
        const u8* image = nullptr;
        // Only the LPCB block's page 0 needs the image. The base call fills data, and data[0] is
        // kept as the one source for all sockets before HandComposed receives data as its output;
        // the other compositions pass a null image.
        if (row->composition->overImage) {
            BadBlockMgr::PageDataGet(blk, page, mode, data, window);
            image = data[0];
        }
        return GbbmPages::HandComposed(*this, Gbbm::Pages(*this), image, *row->composition, mode, data);
    }
    case 2048:
    case 256:
        return Gbbm::UnderDevelopment(*this, kFile);
    default:
        return Gbbm::NoSpareArea(*this, kFile);
    }
}
