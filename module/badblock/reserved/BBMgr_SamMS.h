// "Samsung Windows CE style": each socket's BBFI table in its highest good block (logical
// T = D - M - 1): page 0 the image's page 0, pages 1 on a slot a device block with its
// replacement (taken downward below the table block) or 0xFFFF, run by run with a copy of
// the image's page-0 spare bytes and their 512-byte code. Every other block carries the
// image shifted by one page. Marks are read at spare word 2.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_SamMS : public BadBlockMgr {
public:
    struct BBFI {
        u32 dwBlock;      // the table's physical block
        u32 dwBadBlkCnt;  // the count stored in slot 0
        u32 dwNextRplBlk; // the first replacement candidate
        u8* pBBFI;        // the table area, pages 1 to N - 1
    };

    BBMgr_SamMS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_SamMS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    // The slot of block blk in a table area.
    u8* GetPointerToBlockInBBFI(u8* area, u32 blk) const;

    BBFI m_stBBFI[MAX_SOCKET_NUM];
    u8* m_pImagePage0;
    u8* m_pNextPage;
    u8* m_pSpareCopy;
    u32 m_dwBBFIBytes;
    u32 m_dwSpareBytes;

private:
    u32 TableBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }
    u32 Slot(u32 blk) const { return blk + 1 + (blk + 1) / m_page_size * m_spare_sz_words; }
    // Bytes the slots reach: through block D - 1's slot, and that run's spare slots and
    // the code's 512 bytes when the run completes.
    u64 AreaBytesNeeded() const;
    u8* Allocate(u32 bytes);
    // Fills buffer with `bytes` image bytes at `offset`; what the host does not deliver is 0xFF.
    void ImageRead(u64 offset, u8* buffer, u32 bytes);
    // The table of socket s; false when its count reached the limit.
    bool BuildTable(int s);
    // The spare copy and its code in run r's spare slots.
    void PlaceSpareCopy(u8* area, u32 run);
    void CodeRun(u8* area, u32 run);
};
