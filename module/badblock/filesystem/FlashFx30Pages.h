// The page buffers of a FlashFX Pro 3.0 area: per socket both copies of its map page, and
// one erased page every other page of the map blocks shares. They come from the kernel
// heap and stay until the scheme goes (an engine that initialises the scheme again keeps
// them).
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

struct FlashFx30Pages {
    u32 m_dwPageBytes = 0;                  // main plus spare bytes of one page
    u8* m_pMapPage[MAX_SOCKET_NUM][2] = {}; // [socket index][copy]
    u8* m_pBlankPage = nullptr;             // all 0xFF

    // The nine pages, each 0xFF when new. A refusal of the heap is 553 "Malloc is not
    // successful." at site.
    void Allocate(BadBlockMgr& mgr, const ErrorSite& site);
    void Release();

    // Page `page` of map copy `copy`: page 0 each socket's own map page, every other the
    // shared erased page. A copy other than 0 or 1 is error 32 at assertSite.
    void Hand(FlashProgAPI* api, u32 copy, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
              const ErrorSite& assertSite) const;
};
