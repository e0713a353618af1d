/*
 * Implements the six-control-block scheme as a thin shell: nearly every override passes itself to
 * the shared Gbbm functions, which work on its public members. Initialize reads the partition
 * groups and the areas, the bad-block hand-over builds on that state through BadBlocksReadNotify,
 * and PageDataGet serves the control pages afterwards. What is particular to this scheme lies in
 * the arguments: its partition groups, spare layout, code kind and the three serve tables, of
 * which only the large-page one is defined here.
 */
#include "badblock/reserved/BBMgr_GBBM2_PIA_RFS121.h"

#include "badblock/BBSchemeList.h"
#include "badblock/reserved/GbbmScheme.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_GBBM2_PIA_RFS121";
constexpr u32 kEnd = 0xFFFFFFFF;

constexpr GbbmComposition kUpcbOverBlank = GbbmPairComposition(GBBM_PAGE_UPCB, GBBM_PAGE_KINDS);
constexpr GbbmComposition kLpcbAndParti = GbbmPairComposition(GBBM_PAGE_LPCB, GBBM_PAGE_XSRPARTI);
constexpr GbbmComposition kUbmpComposed = GbbmMapComposition(GBBM_PAGE_UBMP);
constexpr GbbmComposition kLbmpComposed = GbbmMapComposition(GBBM_PAGE_LBMP);
// A row reads as control block, first page, last page, source, page kind and composition. Blocks 0
// and 1 give the shared blank page from page 0 up to kEnd. Blocks 2 and 4 are composed for pages 0
// and 1 only, so block 4, page 1 comes from the LBMP composition.
const GbbmServeRow kServeLarge[] = {
    {0, 0, kEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {1, 0, kEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {2, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UPCB, &kUpcbOverBlank},
    {2, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UBMP, &kUbmpComposed},
    {4, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LPCB, &kLpcbAndParti},
    {4, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LBMP, &kLbmpComposed},
};

} // namespace

BB_SCHEME_FILE(BBMgr_GBBM2_PIA_RFS121_Register, "Samsung GBBM2.2 For PIA File", 77, kFile,
               BBMgr_GBBM2_PIA_RFS121::Construct)

const XsrPartiForm& BBMgr_GBBM2_PIA_RFS121::kPartiForm = kXsrPartiGbbm22;

BBMgr_GBBM2_PIA_RFS121::BBMgr_GBBM2_PIA_RFS121(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                               u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                               u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                               u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_DataWidth(widthBits), m_UnlockedAreaParamName("Unlocked area: Start block") {
    ose::dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
}

BBMgr_GBBM2_PIA_RFS121::~BBMgr_GBBM2_PIA_RFS121() {
    ose::dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n");
    // The base part is destroyed only after this body, so the release can still go through the
    // members of *this.
    GbbmPages::ReleaseSet(*this, Gbbm::Pages(*this), m_pBlankPage);
}

BadBlockMgr* BBMgr_GBBM2_PIA_RFS121::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GBBM2_PIA_RFS121>(p);
}

void BBMgr_GBBM2_PIA_RFS121::Initialize() {
    m_partitions.ReadGroups(*this, XSR_COUNT_STARTS, false, {160, kFile});
    Gbbm::InitializeStart(*this, kFile);
    Gbbm::ReadAreas(*this, kFile, false);
    Gbbm::PostUnlockedStart(*this);
    Gbbm::InitializeEnd(*this, kFile);
}

int BBMgr_GBBM2_PIA_RFS121::BadBlocksReadNotify() {
    return Gbbm::BadBlocksRead(*this);
}

int BBMgr_GBBM2_PIA_RFS121::CalculateReplacementBlks() {
    const int result = Gbbm::CalculateReplacements(*this, kFile);
    // Logged whatever the result is, so after a failure the lines show what the members held at
    // that moment.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        ose::dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", i, int(m_first_UPCB_blk[i]), i,
                       int(m_first_LPCB_blk[i]));
    return result;
}

int BBMgr_GBBM2_PIA_RFS121::PCBBufferGenerate() {
    return Gbbm::GeneratePages(*this, GBBM_SPARE_WIDE_MARKS, kFile, GBBM_CODE_RFS);
}

void BBMgr_GBBM2_PIA_RFS121::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    Gbbm::Translate(*this, logBlk, phys, kFile);
}

u32 BBMgr_GBBM2_PIA_RFS121::NumWordsProgPerPageGet(u32 blk, u32) {
    return Gbbm::ProgWords(*this, blk);
}

u32 BBMgr_GBBM2_PIA_RFS121::NumWordsReadPerPageGet(u32, u32) {
    return Gbbm::ReadWords(*this);
}

void BBMgr_GBBM2_PIA_RFS121::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                         ImagePageInfo& window) {
    // A false answer ends the call with mode and data as ControlPage left them. On true, d is the
    // index of the control block and selects the rows of the serve tables.
    u32 d = 0;
    if (!Gbbm::ControlPage(*this, blk, page, mode, data, window, d, kFile))
        return;
    if (blk == 511)
        ose::dbgprintf("block_num = 511, blk_num = %d\n", int(d));
    Gbbm::ServeXsr(*this, d, page, mode, data, Gbbm::ServeTable(Gbbm::kSixBlockServe512Narrow),
                   Gbbm::ServeTable(Gbbm::kSixBlockServe512Wide), Gbbm::ServeTable(kServeLarge), kFile);
}
