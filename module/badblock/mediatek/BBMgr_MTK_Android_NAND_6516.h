// "MTK Android Nand Writer 6516": the skip placement from block 0 and one marker block
// on the device's last block, the last logical block. The marker block carries a fixed
// text with a zero mark byte in four of its pages, and in its last page each socket's
// list of bad blocks; its other pages are erased. Erase goes through the translation.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    // The text of the marker pages, terminator included.
    static const char MARK[41];

    BBMgr_MTK6516(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MTK6516() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int NeedBBMStyleErase() override { return 1; }
    void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) override;
    // Exchanges the two bytes of every pair from byte 0 while i < count (an odd count
    // takes one byte past it).
    virtual void SwapBuff(u8* buffer, u32 count);

    u32 m_markerBlk = 0;
    bool m_bSetBBTable = false;
    u32 m_markPos = 0;
    // Per socket, the bad-block list page.
    SocketPages m_bbListPage;

private:
    // Fails socket i with its line; false when the host answered 0.
    bool FailSocket(int i, const char* line);
    void CheckImageReach();
    void Refuse(u32 code, u16 line, const char* text);

    // The marker text page and an erased page, shared by every socket; the image's own
    // pages are never written.
    u8* m_markPage = nullptr;
    u8* m_blankPage = nullptr;
};
