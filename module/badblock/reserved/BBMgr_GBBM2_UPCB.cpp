/*
 * Serves a GBBM2 layout with three control blocks after the user area: index 0 and 1 are the UPCB
 * blocks, index 2 is the LPCB block. Initialize reads the areas and the LPCB location, the shared
 * Gbbm functions calculate replacements and generate pages, and PageDataGet then chooses by page
 * size how a control page is delivered. On large pages a generated page is laid over an image
 * page, and the location decides which image page lies under the LPCB. Read-back takes its own
 * path through PageDataGetRead, which looks at the same location.
 */
#include "badblock/reserved/BBMgr_GBBM2_UPCB.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/reserved/GbbmScheme.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_GBBM2_UPCB";
const char kLocationName[] = "LPCB location in image file";
// Also sizes the table of log lines in ReadLocation, so a new location needs a line there too.
constexpr u32 kLastLocation = 2;
// Where the second UPCB block's composed page 0 names the first one: bytes 10-11 of
// sectors 0 and 1.
constexpr u32 kPcbBlockAt = 10;

// Large pages: page 0 of every control block is its PCB page over an image page, page 1
// its block-map page.
constexpr GbbmComposition kUpcbOverImage = GbbmPcbComposition(GBBM_PAGE_UPCB, true);
constexpr GbbmComposition kLpcbOverImage = GbbmPcbComposition(GBBM_PAGE_LPCB, true);
constexpr GbbmComposition kUbmpComposed = GbbmMapComposition(GBBM_PAGE_UBMP);
constexpr GbbmComposition kLbmpComposed = GbbmMapComposition(GBBM_PAGE_LBMP);

} // namespace

BB_SCHEME_FILE(BBMgr_GBBM2_UPCB_Register, "Samsung GBBM2_UPCB", 28, kFile, BBMgr_GBBM2_UPCB::Construct)

BBMgr_GBBM2_UPCB::BBMgr_GBBM2_UPCB(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_UnlockedAreaParamName("Unlocked area: Start block") {}

BBMgr_GBBM2_UPCB::~BBMgr_GBBM2_UPCB() {
    ose::dbgprintf("BBMgr_GBBM2_UPCB: dtor\n");
    GbbmPages::ReleaseSet(*this, Gbbm::Pages(*this), m_pBlankPage);
    // The extra page is not part of the set released above and goes back separately to the host
    // interface that supplied it.
    if (m_pExtraPage)
        m_prog_api_p->Free(m_pExtraPage);
    m_pExtraPage = nullptr;
}

BadBlockMgr* BBMgr_GBBM2_UPCB::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GBBM2_UPCB>(p);
}

void BBMgr_GBBM2_UPCB::Initialize() {
    Gbbm::InitializeStart(*this, kFile);
    // Has to follow InitializeStart: on the first call m_dwPageBufBytes still holds its initial 0
    // before that. A page from an earlier Initialize is kept, so a repeated call allocates nothing
    // more.
    if (!m_pExtraPage)
        m_pExtraPage = static_cast<u8*>(m_prog_api_p->Malloc(m_dwPageBufBytes));
    if (!m_pExtraPage)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 205, kFile, "Malloc is not successful.");
    Gbbm::ReadAreas(*this, kFile);
    SFValueGetPrivate(kLocationName, &m_LPCB_Location, 240, kFile);
    Gbbm::PostUnlockedStart(*this);
    ReadLocation();
    Gbbm::InitializeEnd(*this, kFile);
}

void BBMgr_GBBM2_UPCB::ReadLocation() {
    static const char* const kLines[kLastLocation + 1] = {
        "m_LPCB_Location=0, Next block after UPCB#2",
        "m_LPCB_Location=1, Last block of device image",
        "m_LPCB_Location=2, Last block of device image (DLL handle)",
    };
    // The value indexes kLines below, so it must be 0 to 2 by then. A 3, for example, is logged as
    // an error and replaced by 0, the block after the second UPCB, and initialising goes on.
    if (m_LPCB_Location > kLastLocation) {
        char line[64];
        std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %d is larger than 2",
                      int(m_LPCB_Location));
        m_prog_api_p->EventLogPost(line);
        m_LPCB_Location = 0;
        return;
    }
    m_prog_api_p->EventLogPost(kLines[m_LPCB_Location]);
}

int BBMgr_GBBM2_UPCB::BadBlocksReadNotify() {
    return Gbbm::BadBlocksRead(*this);
}

int BBMgr_GBBM2_UPCB::CalculateReplacementBlks() {
    return Gbbm::CalculateReplacements(*this, kFile);
}

int BBMgr_GBBM2_UPCB::PCBBufferGenerate() {
    // 512-word pages get the address and code on either bus width.
    return Gbbm::GeneratePages(*this, GBBM_SPARE_ADDRESS_ECC, kFile);
}

void BBMgr_GBBM2_UPCB::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    Gbbm::Translate(*this, logBlk, phys, kFile);
}

u32 BBMgr_GBBM2_UPCB::NumWordsProgPerPageGet(u32 blk, u32) {
    return Gbbm::ProgWords(*this, blk);
}

u32 BBMgr_GBBM2_UPCB::NumWordsReadPerPageGet(u32, u32) {
    return Gbbm::ReadWords(*this);
}

void BBMgr_GBBM2_UPCB::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    u32 d = 0;
    // False means the call is finished here; only on true does d hold a control block index for
    // the code below.
    if (!Gbbm::ControlPage(*this, blk, page, mode, data, window, d, kFile))
        return;
    switch (m_page_size) {
    case 512:
        return Gbbm::Serve512(*this, blk, page, d, mode, data, window);
    case 1024:
    case 2048:
        // The composition's sectors fill a 2048-byte main area.
        if (!GbbmPages::CanCompose(*this))
            return Gbbm::NoSpareArea(*this, kFile);
        return PageDataGetLarge(blk, page, d, mode, data, window);
    case 256:
        return Gbbm::UnderDevelopment(*this, kFile);
    default:
        return Gbbm::NoSpareArea(*this, kFile);
    }
}

// Builds a control page in three steps: fetch the image page that lies underneath, compose the
// generated sectors over it, then patch the block number into the second UPCB block. Pages from 2
// on are blank, and page 1 is a block map that needs no image.
void BBMgr_GBBM2_UPCB::PageDataGetLarge(u32 blk, u32 page, u32 d, DATA_MODE_E& mode, u8* data[4],
                                        ImagePageInfo& window) {
    const GbbmPageSet set = Gbbm::Pages(*this);
    const bool lpcb = d == 2;
    if (page >= 2) {
        mode = DATA_MODE_SHARED;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            data[i] = m_pBlankPage;
        return;
    }
    if (page == 1)
        return GbbmPages::HandComposed(*this, set, nullptr, lpcb ? kLbmpComposed : kUbmpComposed, mode, data);
    // Locations 1 and 2 are treated alike: page 0 of the last device block lies under the LPCB
    // page. Location 0 and both UPCB blocks use page 0 of the requested block itself.
    if (lpcb && m_LPCB_Location != 0)
        PageDataGetExtra(m_dev_blocks - 1, 0, mode, data, window);
    else
        BadBlockMgr::PageDataGet(blk, 0, mode, data, window);
    // Taken before HandComposed, which receives the data array to fill in.
    const u8* image = data[0];
    GbbmPages::HandComposed(*this, set, image, lpcb ? kLpcbOverImage : kUpcbOverImage, mode, data);
    if (d != 1)
        return;
    // The second UPCB block names the first.
    const bool exchange = GbbmPages::ExchangeDue(*this);
    // Follows the composition because it writes into the composed pages, one for each socket.
    // Block 0x0123 is stored as 23 01, or as 01 23 when the exchange is due; only the low 16 bits
    // of the number fit.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        for (u32 s = 0; s < 2; ++s) {
            u8* at = data[i] + s * GbbmPages::kSectorBytes + kPcbBlockAt;
            StoreLE16(at, u16(m_first_UPCB_blk[i]));
            if (exchange) {
                const u8 t = at[0];
                at[0] = at[1];
                at[1] = t;
            }
        }
    }
}

// Returns a pointer into the host's window, not a copy, and only if the whole page lies inside it.
// Null tells the caller to find the page elsewhere.
const u8* BBMgr_GBBM2_UPCB::InWindow(u32 blk, u32 page, const ImagePageInfo& window) const {
    const u64 offset = (u64(blk) * m_blk_sz_pages + page) * m_page_sz_bytes;
    if (!window.beg_data_p || offset < window.beg_addr)
        return nullptr;
    const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(window.beg_data_p);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(window.end_data_p);
    const u64 inWindow = offset - window.beg_addr;
    // end_data_p is the last valid byte, hence the + 1: a window from 0x1000 to 0x17FF holds 2048
    // bytes, so a 2048-byte page at its start just fits. The test on end < beg keeps the
    // difference from wrapping.
    if (end < beg || inWindow + m_page_sz_bytes > u64(end - beg) + 1)
        return nullptr;
    return window.beg_data_p + inWindow;
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(u32 blk, u32 page, DATA_MODE_E& mode, u8** data,
                                        ImagePageInfo& window) {
    mode = DATA_MODE_SHARED;
    const u64 offset = (u64(blk) * m_blk_sz_pages + page) * m_page_sz_bytes;
    // The offset is computed in 64 bits, but ImageBufGet takes 32. With 64 pages of 2112 bytes,
    // block 32767 starts at 4429049856, which is past 0xFFFFFFFF and is refused instead of
    // wrapping to a wrong page.
    if (offset >= u64(m_img_blocks) * m_blk_sz_pages * m_page_sz_bytes || page > m_blk_sz_pages ||
        offset > 0xFFFFFFFFu)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 1120, kFile, nullptr);
    // The window is tried first and spares the host a fetch. A fetched page stays valid only until
    // the next fetch, as there is a single extra page.
    u8* p = const_cast<u8*>(InWindow(blk, page, window));
    if (!p) {
        // Outside the window: fetched into the scheme's own page. A short delivery is no page.
        u8* dest = m_pExtraPage;
        if (m_prog_api_p->ImageBufGet(u32(offset), &dest, m_page_sz_bytes) < m_page_sz_bytes)
            return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 1131, kFile, nullptr);
        p = m_pExtraPage;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        data[i] = p;
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) {
    // Location 1 reads the LPCB block back into the last device block's image position,
    // where the window holds it; elsewhere it lands at its own, never in a scheme buffer.
    if (m_LPCB_Location == 1 && blk == m_usUBABlkAmount + 2) {
        if (const u8* p = InWindow(m_dev_blocks - 1, page, window)) {
            dest = const_cast<u8*>(p);
            return;
        }
    }
    BadBlockMgr::PageDataGetRead(blk, page, dest, window);
}
