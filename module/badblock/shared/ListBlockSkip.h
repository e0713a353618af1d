// The skip with a list block in front of the image: each socket's first good block holds,
// in every page, that socket's list of bad blocks after a header text, and the image
// follows on the next good blocks. A host parameter can shift the image further up and
// leave the list out. The list page's header, count width and entry start are the only
// differences between the schemes, so they describe them as data.
#pragma once

#include "badblock/BBMgr_Skip.h"

struct ListBlockLayout {
    const char* header;   // ASCII, no terminator on the page
    u32 countBytes;       // width of the count field (N + 1) at byte 16, little-endian
    u32 entriesStart;     // first entry byte
    bool selectListBlock; // Initialize selects the last logical block in maps 1 and 0
    const char* file;     // the scheme's file for its reports
    u16 pageErrorLine;    // a page request beyond the programmed blocks
};

class ListBlockSkip : public BBMgr_Skip {
public:
    ListBlockSkip(const ListBlockLayout& layout, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                  u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                  u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~ListBlockSkip() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // Entries a list page holds: the count field's range and the page's bytes after the
    // entry start.
    u32 ListCapacity() const;

    u8* m_list_page[MAX_SOCKET_NUM]; // kernel heap, main + spare bus words each
    u32 m_dev_blk_offset;

private:
    // Image blocks the device can take: min(image, device - offset - limit).
    u32 ImageBlocksPlaced() const;
    u32 PageBytes() const { return (m_page_size + m_spare_sz_words) * m_dev_word_size; }
    void BuildListPage(int socket);

    const ListBlockLayout& m_layout;
};
