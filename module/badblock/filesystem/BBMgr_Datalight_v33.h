// "Datalight FlashFX Pro 3.3": a reserve of D * 24 / 1024 blocks at the top of each device
// whose good blocks replace the socket's bad image blocks from the top down; its two
// highest good blocks are the header blocks: the lower one takes logical block I - 2 and
// carries the bad-block map in the main area of its first pages, the upper one is
// recorded in the map and left erased. Every other image block lands on its own number
// or its replacement; the reserve's blocks of the image are not programmed.
#pragma once

#include "FlashFx33Map.h"
#include "badblock/BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    BBMgrDatalight_v33(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrDatalight_v33() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override { m_bbm.Translate(*this, logBlk, phys); }
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Every socket's map data from its list; 0.
    virtual int BMPBufferGenerate();

protected:
    FlashFx33Map m_bbm;
};
