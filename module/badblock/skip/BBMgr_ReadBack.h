// "BBM_ReadBack": a scheme for reading devices into an image, not for programming them. It
// chooses the window of chip blocks that is read, whether chip block L lands in image block L
// or the window moves down to image block 0, whether bad blocks are read, and optionally
// where the device's bad-block mark lies in the spare area. Chip and image blocks correspond
// one to one inside the window; pages outside it, and pages of blocks bad on any socket
// unless bad blocks are read, get no destination and are left alone. No socket is failed.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_ReadBack : public BadBlockMgr {
public:
    BBMgr_ReadBack(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_ReadBack() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Every call recomputes the window and the flags from the parameters.
    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // One buffer for all sockets: the page's read destination, null included.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override;
    int BadBlocksReadNotify() override { return 0; }
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    bool m_bReadBadBlocks;
    bool m_bMoveReadBlocks; // chip block m_dwReadStartBlock + L lands in image block L
    u32 m_dwReadStartBlock;
    u32 m_dwReadBlocks;
    bool m_bDefaultBBMark;  // the engine's own mark position
    u16* m_pwSpecialBBmark; // host memory, m_spare_sz_words + 10 codes; null when none

private:
    // The chip block that logical block L is read from.
    u32 ChipBlock(u32 logBlk) const { return m_bMoveReadBlocks ? m_dwReadStartBlock + logBlk : logBlk; }
    // min(m_dev_blocks, m_img_blocks): the blocks a window that does not move can cover.
    u32 FixedWindowBlocks() const;
    void ReadWindow();
    void ReadMarkStyle();
    void PostSummary();
};
