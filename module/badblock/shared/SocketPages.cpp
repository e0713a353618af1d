/*
 * Keeps one page buffer per socket from one of three sources and lends them to the engine through
 * Hand. m_source records where the pages came from, because Release has to return them to the same
 * place. Pointers from Page or Hand are good until Release.
 */
#include "SocketPages.h"

#include "platform/ose.h"

#include <cstring>

void SocketPages::AllocateFromHost(FlashProgAPI* api, u32 bytes, const ErrorSite& site, const char* refusal) {
    if (m_pages[0])
        return;
    // Set before the first Malloc, so that after a refusal partway Release still knows where the
    // pages already taken belong.
    m_source = FROM_HOST;
    m_bytes = bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_pages[s] = static_cast<u8*>(api->Malloc(bytes));
        if (!m_pages[s]) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, refusal);
            return;
        }
        std::memset(m_pages[s], 0xFF, bytes);
    }
}

// Heap pages already held are kept but filled with 0xFF again. They are not resized, so a repeated
// call must not ask for more bytes than the first.
void SocketPages::AllocateFromHeap(u32 bytes, const ErrorSite& site, FlashProgAPI* api) {
    if (m_pages[0] && m_source != FROM_HEAP)
        return;
    m_source = FROM_HEAP;
    m_bytes = bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pages[s])
            m_pages[s] = static_cast<u8*>(ose::heap_alloc(bytes));
        if (!m_pages[s]) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Malloc is not successful.");
            return;
        }
        std::memset(m_pages[s], 0xFF, bytes);
    }
}

void SocketPages::AllocateFromWorkSpace(FlashProgAPI* api, u32 bytes, const ErrorSite& site, u32 offset,
                                        u32 needed) {
    if (m_pages[0])
        return;
    u8* space = nullptr;
    const u32 size = api->WorkSpaceGet(&space);
    // Summed in 64 bits so large sizes cannot wrap below the space available. Offset 4096 with
    // pages of 2112 bytes needs 4096 + 8448 = 12544.
    const u64 own = u64(offset) + u64(bytes) * MAX_SOCKET_NUM;
    if (!space || u64(size) < (own > needed ? own : u64(needed))) {
        api->ExceptionThrow(ALG_ERR_NO_MEMORY_E, site.line, site.file, "Not enough work space.");
        return;
    }
    m_source = FROM_WORK_SPACE;
    m_bytes = bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_pages[s] = space + offset + u32(s) * bytes;
        std::memset(m_pages[s], 0xFF, bytes);
    }
}

void SocketPages::Hand(u8 sockets, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) const {
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    // A mask of 0x05 hands out the pages of sockets 0 and 2.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = (sockets >> s) & 1 ? m_pages[s] : nullptr;
}

void SocketPages::Release(FlashProgAPI* api) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pages[s] && m_source == FROM_HOST)
            api->Free(m_pages[s]);
        else if (m_pages[s] && m_source == FROM_HEAP)
            ose::heap_free(m_pages[s]);
        // Clearing the pointer makes a repeated Release do nothing and lets a later Allocate start
        // afresh.
        m_pages[s] = nullptr;
    }
    m_bytes = 0;
}
