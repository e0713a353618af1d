// "1000 Logical Block Skip": the device in zones of 1024 blocks, zone 0 holding logical
// blocks 0-1000 and every further zone 1000 more, each skipping its bad blocks inside the
// zone only. A socket with more than 22 bad blocks in one zone is failed. The host
// parameter "Bad Block Marker Offset" 1 moves the engine's mark read to spare byte 53.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_1000_Logical_Block_Skip : public BadBlockMgr {
public:
    BBMgr_1000_Logical_Block_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                  u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                  u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                  u32 bbMarkOffset);
    ~BBMgr_1000_Logical_Block_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    int BadBlocksReadNotify() override;

    u16 m_zone_cnt; // whole zones of the device
};
