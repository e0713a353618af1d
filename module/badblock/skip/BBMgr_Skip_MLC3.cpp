/*
 * Leaves image pages of nothing but 0xFF unprogrammed, by comparing each page with a reference
 * page that the constructor fills once. The base class supplies the block placement, and
 * LeavesPageBlank adds only the decision for a single page. The reference page belongs to the
 * object, from the constructor's Malloc to the destructor's Free.
 */
#include "badblock/skip/BBMgr_Skip_MLC3.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_MLC3";
const SkipWalkSite kSkipSite = {256, kFile, SKIP_CHECK_ALL_SOCKETS};
// The host's operation code while it programs.
constexpr u32 kOperationProgram = 3;

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_MLC3_Register, "Skip bad blocks MLC3", 139, kFile, BBMgr_Skip_MLC3::Construct)

// The blank page is a whole image page (main and spare bytes), whatever the bus width:
// a page blank in only part of its bytes is programmed.
BBMgr_Skip_MLC3::BBMgr_Skip_MLC3(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : PageRuleSkip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                   dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset, nullptr,
                   kSkipSite),
      m_blank_page(static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes))) {
    if (!m_blank_page) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 61, kFile, "Malloc is not successful.");
        // The pointer stays null here, and LeavesPageBlank then answers false, so no page is left
        // out.
        return;
    }
    // An erased NAND page reads as 0xFF, so a page equal to this one needs no programming to hold
    // its image.
    std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() {
    ose::dbgprintf("BBMgr_Skip_MLC3: dtor\n");
    if (m_blank_page)
        m_prog_api_p->Free(m_blank_page);
    m_blank_page = nullptr;
}

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MLC3>(p);
}

bool BBMgr_Skip_MLC3::LeavesPageBlank(u32 blk, u32 page, const u8* imagePage) {
    const u32* operation = m_prog_api_p->CurOperationGet();
    // Any operation but programming gets false, as does a missing image page or reference page: in
    // doubt the page is handled normally.
    if (!operation || *operation != kOperationProgram || !imagePage || !m_blank_page)
        return false;
    // The comparison reads m_page_sz_bytes from imagePage, so the caller must pass a complete
    // page, spare bytes included.
    if (std::memcmp(imagePage, m_blank_page, m_page_sz_bytes) != 0)
        return false;
    ose::dbgprintf("Page Skip on Blk = %d, Page = %d\n", int(blk), int(page));
    return true;
}
