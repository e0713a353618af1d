/*
 * Keeps the page buffers for the map area and hands them to the engine by pointer. Allocate has to
 * run before Hand, which copies nothing and returns addresses that stay usable until Release. Page
 * 0 of either copy differs per socket, while the other pages all point at one erased buffer.
 */
#include "FlashFx30Pages.h"

#include "platform/ose.h"

#include <cstring>

namespace {

u8* TakePage(FlashProgAPI* api, u8*& page, u32 bytes, const ErrorSite& site) {
    if (!page) {
        page = static_cast<u8*>(ose::heap_alloc(bytes));
        if (!page) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Malloc is not successful.");
            return nullptr;
        }
    }
    // A kept buffer is erased again too, so a repeated Allocate wipes map pages written earlier.
    std::memset(page, 0xFF, bytes);
    return page;
}

} // namespace

void FlashFx30Pages::Allocate(BadBlockMgr& mgr, const ErrorSite& site) {
    const u32 bytes = (mgr.m_page_size + mgr.m_spare_sz_words) * mgr.m_dev_word_size;
    // The buffers carry no length of their own. Without this release, a larger page size would let
    // the refill run past the end of a smaller kept buffer.
    if (bytes != m_dwPageBytes)
        Release();
    m_dwPageBytes = bytes;
    for (auto& copies : m_pMapPage)
        for (u8*& page : copies)
            TakePage(mgr.m_prog_api_p, page, bytes, site);
    TakePage(mgr.m_prog_api_p, m_pBlankPage, bytes, site);
}

void FlashFx30Pages::Release() {
    for (auto& copies : m_pMapPage)
        for (u8*& page : copies) {
            if (page)
                ose::heap_free(page);
            page = nullptr;
        }
    if (m_pBlankPage)
        ose::heap_free(m_pBlankPage);
    m_pBlankPage = nullptr;
}

void FlashFx30Pages::Hand(FlashProgAPI* api, u32 copy, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                          const ErrorSite& assertSite) const {
    if (page != 0) {
        mode = BadBlockMgr::DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pBlankPage;
        return;
    }
    if (copy >= 2) {
        api->ExceptionThrow(ALG_ERR_INTERNAL_E, assertSite.line, assertSite.file,
                            "assert failed: bmp_copy<2 && bmp_copy>=0");
        return;
    }
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = m_pMapPage[s][copy];
}
