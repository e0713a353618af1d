// "Skip with DPS": the image placed by skipping bad blocks, except its last four logical
// blocks, which go to each socket's four topmost good blocks, the last one highest. Page 0
// of each of these carries a header of block numbers that is patched per socket to where
// that socket holds the data, with its bad-block count, and re-protected by its Hamming
// code. A block is bad only where spare bytes 0 and 53 are both marked.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Skip_DPS : public BadBlockMgr {
public:
    BBMgr_Skip_DPS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_DPS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    // The four top logical blocks top-down from the device's end; the others skip from
    // startBlk.
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);

    u8* m_pDPSPage[MAX_SOCKET_NUM];
    u16* m_pwSpecialBBmark;

private:
    // The bottom-up translation of a header value on one socket's list.
    u32 BottomUp(int socket, u32 value) const;
    void Patch(int socket, const u8* image);
};
