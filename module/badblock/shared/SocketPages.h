// Pages a scheme builds itself for each socket (its own spare bytes, tables, headers) and
// hands to the engine one per socket. The pages come from host memory, the kernel heap or
// the host's work space; a socket the scheme leaves out of a page gets a null pointer, which the
// engine takes as "do not program this page there".
#pragma once

#include "ErrorSite.h"
#include "badblock/BadBlockMgr.h"

class SocketPages {
public:
    // Four pages of `bytes` each from host memory, 0xFF-filled. A refusal is 553 with
    // `refusal` at the site. Pages held already are kept.
    void AllocateFromHost(FlashProgAPI* api, u32 bytes, const ErrorSite& site,
                          const char* refusal = "Malloc is not successful.");
    // The same four pages from the kernel heap, 0xFF-filled; pages a refused earlier call
    // left out are taken now. A refusal is 553 "Malloc is not successful." at the site.
    void AllocateFromHeap(u32 bytes, const ErrorSite& site, FlashProgAPI* api);
    // The same four pages carved from the host's work space from byte `offset` on, which
    // the host owns (nothing to give back); a scheme lays its kinds one after another.
    // A work space (or none) smaller than `needed` bytes, at least the four pages from the
    // offset, is 545 "Not enough work space.": a scheme passes its whole need with every
    // kind, so one check stands for all.
    void AllocateFromWorkSpace(FlashProgAPI* api, u32 bytes, const ErrorSite& site, u32 offset = 0,
                               u32 needed = 0);

    u8* Page(int socket) const { return m_pages[socket]; }
    u32 PageBytes() const { return m_bytes; }

    // The page of every socket whose bit is set in `sockets`, null for the others.
    void Hand(u8 sockets, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) const;

    // Gives host-memory and heap pages back; work-space pages are only forgotten.
    void Release(FlashProgAPI* api);

private:
    u8* m_pages[MAX_SOCKET_NUM] = {};
    u32 m_bytes = 0;
    enum Source : u8 { FROM_HOST, FROM_HEAP, FROM_WORK_SPACE };
    Source m_source = FROM_HOST;
};
