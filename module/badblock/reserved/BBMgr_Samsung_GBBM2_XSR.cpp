/*
 * Registers a bad block scheme that passes nearly all its work to the shared Gbbm code and adds
 * the tables saying which generated page each page of the three control blocks gets. Initialize
 * reads the host parameters, CalculateReplacementBlks and PCBBufferGenerate settle block numbers
 * and page contents, and BlockNumTranslate and PageDataGet then answer for single blocks and
 * pages. The control blocks follow the user blocks in the logical numbering.
 */
#include "badblock/reserved/BBMgr_Samsung_GBBM2_XSR.h"

#include "badblock/BBSchemeList.h"
#include "badblock/reserved/GbbmScheme.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Samsung_GBBM2_XSR";
constexpr u32 kEnd = 0xFFFFFFFF;

// Control blocks 0-2: UPCB, second UPCB, LPCB. Pages not named are the erased page per
// socket.
const GbbmServeRow kServe512Narrow[] = {
    {0, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_UPCB, nullptr},
    {0, 4, kEnd, GBBM_SOURCE_KIND, GBBM_PAGE_UBMP, nullptr},
    {2, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_LPCB, nullptr},
    {2, 2, 3, GBBM_SOURCE_KIND, GBBM_PAGE_XSRPARTI, nullptr},
    {2, 4, kEnd, GBBM_SOURCE_KIND, GBBM_PAGE_LBMP, nullptr},
};
// The narrow layout with two of its pages in one, so narrow page p lands on page p / 2. In block 2
// the LPCB's pages 0-1 become page 0, the partition pages 2-3 become page 1, and the map moves
// from page 4 to page 2. Here the map stops at page 3 and the shared blank follows.
const GbbmServeRow kServe512Wide[] = {
    {0, 0, 0, GBBM_SOURCE_DOUBLED, GBBM_PAGE_UPCB, nullptr},
    {0, 2, 3, GBBM_SOURCE_DOUBLED, GBBM_PAGE_UBMP, nullptr},
    {0, 4, kEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {2, 0, 0, GBBM_SOURCE_DOUBLED, GBBM_PAGE_LPCB, nullptr},
    {2, 1, 1, GBBM_SOURCE_DOUBLED, GBBM_PAGE_XSRPARTI, nullptr},
    {2, 2, 3, GBBM_SOURCE_DOUBLED, GBBM_PAGE_LBMP, nullptr},
    {2, 4, kEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
};
// The UPCB over two marked blank sectors; the LPCB with the partition page.
constexpr GbbmPart kUpcbPart{GBBM_PART_COPY, GBBM_PAGE_UPCB};
constexpr GbbmPart kMarkedPart{GBBM_PART_MARKED, GBBM_PAGE_UPCB};
constexpr GbbmComposition kUpcbOverMarked = {
    false, {kUpcbPart, kUpcbPart, kMarkedPart, kMarkedPart}, {kUpcbPart, kUpcbPart, kMarkedPart, kMarkedPart}};
constexpr GbbmComposition kLpcbAndParti = GbbmPairComposition(GBBM_PAGE_LPCB, GBBM_PAGE_XSRPARTI);
constexpr GbbmComposition kUbmpComposed = GbbmMapComposition(GBBM_PAGE_UBMP);
constexpr GbbmComposition kLbmpComposed = GbbmMapComposition(GBBM_PAGE_LBMP);
// Control block 1 has no row here or in the two tables above, so the second UPCB block is served
// erased.
const GbbmServeRow kServe1024[] = {
    {0, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UPCB, &kUpcbOverMarked},
    {0, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UBMP, &kUbmpComposed},
    {2, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LPCB, &kLpcbAndParti},
    {2, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LBMP, &kLbmpComposed},
};

} // namespace

BB_SCHEME_FILE(BBMgr_Samsung_GBBM2_XSR_Register, "Samsung GBBM2 XSR", 262, kFile,
               BBMgr_Samsung_GBBM2_XSR::Construct)

const XsrPartiForm& BBMgr_Samsung_GBBM2_XSR::kPartiForm = kXsrPartiXsr;

BBMgr_Samsung_GBBM2_XSR::BBMgr_Samsung_GBBM2_XSR(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                                 u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                                 u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_DataWidth(widthBits), m_UnlockedAreaParamName("Unlocked area: Start block") {
    ose::dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
}

BBMgr_Samsung_GBBM2_XSR::~BBMgr_Samsung_GBBM2_XSR() {
    ose::dbgprintf("BBMgr_Samsung_GBBM2_XSR: dtor\n");
    // The pages are given back in this body because the SocketPages members that Gbbm::Pages
    // refers to are destroyed right after it.
    GbbmPages::ReleaseSet(*this, Gbbm::Pages(*this), m_pBlankPage);
}

BadBlockMgr* BBMgr_Samsung_GBBM2_XSR::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Samsung_GBBM2_XSR>(p);
}

// Translation and the block counts rest on the values read here. While m_usUBABlkAmount still has
// its initial 0, NumBlocksReadGet gives 0 and NumBlocksProgGet gives 3.
void BBMgr_Samsung_GBBM2_XSR::Initialize() {
    ose::dbgprintf("OK1\n");
    m_partitions.ReadGroups(*this, XSR_COUNT_STARTS, true, {150, kFile});
    ose::dbgprintf("OK1\n");
    Gbbm::InitializeStart(*this, kFile);
    Gbbm::ReadAreas(*this, kFile, false);
    Gbbm::PostUnlockedStart(*this);
    Gbbm::InitializeEnd(*this, kFile);
}

int BBMgr_Samsung_GBBM2_XSR::BadBlocksReadNotify() {
    return Gbbm::BadBlocksRead(*this);
}

int BBMgr_Samsung_GBBM2_XSR::CalculateReplacementBlks() {
    return Gbbm::CalculateReplacements(*this, kFile);
}

int BBMgr_Samsung_GBBM2_XSR::PCBBufferGenerate() {
    return Gbbm::GeneratePages(*this, GBBM_SPARE_WIDE_MARKS, kFile);
}

// Numbers below m_usUBABlkAmount are image blocks and the next three are control blocks: with 1000
// user blocks, 1000 is the UPCB, 1001 the second UPCB and 1002 the LPCB.
void BBMgr_Samsung_GBBM2_XSR::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    Gbbm::Translate(*this, logBlk, phys, kFile);
}

u32 BBMgr_Samsung_GBBM2_XSR::NumWordsProgPerPageGet(u32 blk, u32) {
    return Gbbm::ProgWords(*this, blk);
}

u32 BBMgr_Samsung_GBBM2_XSR::NumWordsReadPerPageGet(u32, u32) {
    return Gbbm::ReadWords(*this);
}

void BBMgr_Samsung_GBBM2_XSR::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                          ImagePageInfo& window) {
    u32 d = 0;
    // On false there is no control page left to serve and d must not be used. On true d is the
    // control block's index, which selects the rows of the serve tables.
    if (!Gbbm::ControlPage(*this, blk, page, mode, data, window, d, kFile))
        return;
    if (blk == 511)
        ose::dbgprintf("block_num = 511, blk_num = %d\n", int(d));
    if (m_page_size == 2048)
        return Gbbm::UnderDevelopment(*this, kFile);
    Gbbm::ServeXsr(*this, d, page, mode, data, Gbbm::ServeTable(kServe512Narrow), Gbbm::ServeTable(kServe512Wide),
                   Gbbm::ServeTable(kServe1024), kFile);
    // The codes come after ServeXsr because they are computed over the finished bytes of each
    // buffer; composing a page afterwards would leave them stale.
    if (m_page_size != 1024)
        return;
    // Every handed-out buffer of a 1024-word control page gets its sector codes; the
    // erased page's are its own bytes, so it is left as it is.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (data[i] && data[i] != m_pBlankPage)
            GbbmPages::XsrSectorCodes(*this, data[i]);
}
