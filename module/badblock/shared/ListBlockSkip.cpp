#include "ListBlockSkip.h"

#include "ByteOrder.h"
#include "ImageBlocks.h"
#include "ListPageLimit.h"
#include "SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kOffsetParam[] = "device blocks offset";
// The skip translation's report, in the run only: a socket short of blocks is failed at
// the hand-over and must not end the job of the others.
const SkipWalkSite kSkipSite = {209, "..\\BBMgr_Skip", SKIP_CHECK_ACTIVE_SOCKETS};
constexpr u32 kCountOffset = 16;
constexpr u32 kHeaderBytes = 13;

} // namespace

ListBlockSkip::ListBlockSkip(const ListBlockLayout& layout, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                             u32 maxBad, u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                             u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                             u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_list_page{}, m_dev_blk_offset(0), m_layout(layout) {}

ListBlockSkip::~ListBlockSkip() {
    for (u8*& page : m_list_page) {
        if (page)
            ose::heap_free(page);
        page = nullptr;
    }
}

u32 ListBlockSkip::ListCapacity() const {
    const u32 bytes = m_page_size + m_spare_sz_words;
    const u32 fit = bytes > m_layout.entriesStart ? (bytes - m_layout.entriesStart) / 2 : 0;
    // The count field holds N + 1.
    const u32 counted = m_layout.countBytes == 1 ? 0xFFu - 1 : 0xFFFFu - 1;
    return fit < counted ? fit : counted;
}

// An offset beyond the blocks the reserve leaves would wrap the image's block count to a
// huge one; a limit whose list cannot fit the page would run past it.
void ListBlockSkip::Initialize() {
    BadBlockMgr::Initialize();
    if (!ListPageLimitCheck(*this, ListCapacity(), {118, m_layout.file}))
        return;
    for (u8*& page : m_list_page) {
        if (page)
            continue;
        page = static_cast<u8*>(ose::heap_alloc(PageBytes()));
        if (!page) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 121, m_layout.file, "Malloc is not successful.");
            return;
        }
        std::memset(page, 0xFF, PageBytes());
    }
    u32 offset = 0;
    if (!m_prog_api_p->SFValueGet(kOffsetParam, &offset))
        offset = 0;
    if (offset > m_dev_blocks - m_blk_bad_max) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 124, m_layout.file,
                                     "Invalid setting for \"device blocks offset\"");
        return;
    }
    m_dev_blk_offset = offset;
    // With no block to place there is no last block to select. With no reserve and an image
    // filling the device the list block counts one past the device, where the host's maps
    // have no entry (and the translation ends the job with 40 before that block comes).
    const u32 listBlock = NumBlocksProgGet() - 1;
    if (m_layout.selectListBlock && NumBlocksProgGet() > 0 && listBlock < m_dev_blocks) {
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, listBlock, true);
        m_prog_api_p->SectorSelectSet(SELECT_MAP_ERASE, listBlock, true);
        m_prog_api_p->SectorSelectCommit();
    }
}

u32 ListBlockSkip::ImageBlocksPlaced() const {
    const u32 room = m_dev_blocks - m_dev_blk_offset - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

u32 ListBlockSkip::NumBlocksProgGet() {
    return ImageBlocksPlaced() + (m_dev_blk_offset == 0 ? 1 : 0);
}

u32 ListBlockSkip::NumBlocksReadGet() {
    return ImageBlocksPlaced();
}

// The list block is the last logical block and lands on the first good block; image block
// k on good block k + offset + 1.
void ListBlockSkip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (m_dev_blk_offset == 0 && logBlk == NumBlocksProgGet() - 1)
        SkipWalk(*this, 0, phys, 0, kSkipSite);
    else
        SkipWalk(*this, logBlk + m_dev_blk_offset + 1, phys, 0, kSkipSite);
}

void ListBlockSkip::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, m_layout.pageErrorLine, m_layout.file, nullptr);
        return;
    }
    if (m_dev_blk_offset == 0 && blk == NumBlocksProgGet() - 1) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_list_page[s];
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}

// When the image reaches its last placed block, a socket with the most accepted bad blocks
// has no good block for it (the list block, or the offset, takes one more): that socket is
// failed here, before anything is placed, instead of the translation ending every socket's
// job when the block comes. A socket the check already failed for too many is not
// reported twice.
int ListBlockSkip::BadBlocksReadNotify() {
    bool overList[MAX_SOCKET_NUM];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        overList[i] = m_blk_bad_listed[i] > m_blk_bad_max;
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    const u32 placed = ImageBlocksPlaced();
    if (placed > 0 && ImageBlocksFromSize(*this) >= placed) {
        const u32 need = placed + m_dev_blk_offset;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (overList[i] || SkipWalkSocket(*this, i, need, 0) < m_dev_blocks)
                continue;
            char msg[80];
            std::snprintf(msg, sizeof msg, "Not enough good blocks on Skt%d, need:%d blocks",
                          int(SocketNumChange(u32(i) + 1)), int(need + 1));
            m_prog_api_p->EventLogPost(msg);
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) == 0)
                result = 1;
        }
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        BuildListPage(s);
    return result;
}

// Header, 00, FF FF, N + 1, 00 00, the entries low byte first, then FF to the end of main
// and spare.
void ListBlockSkip::BuildListPage(int socket) {
    u8* page = m_list_page[socket];
    if (!page)
        return;
    const u32 end = m_page_size + m_spare_sz_words;
    std::memset(page, 0xFF, PageBytes());
    std::memcpy(page, m_layout.header, kHeaderBytes);
    page[kHeaderBytes] = 0x00;
    const u32 listed = ListedBadBlocks(socket);
    if (m_layout.countBytes == 1)
        page[kCountOffset] = u8(listed + 1);
    else
        StoreLE16(page + kCountOffset, u16(listed + 1));
    page[kCountOffset + m_layout.countBytes] = 0x00;
    page[kCountOffset + m_layout.countBytes + 1] = 0x00;
    for (u32 k = 0; k < listed && m_layout.entriesStart + 2 * k + 1 < end; ++k)
        StoreLE16(page + m_layout.entriesStart + 2 * k, u16(m_blk_bad_tbl[socket][k].blk_num));
}
