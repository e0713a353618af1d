// "1000 Logical Block Skip 2.0": the device in zones of 1024 blocks holding 1000 logical
// blocks each, every zone skipping its bad blocks inside the zone only. A socket with more
// bad blocks in one zone than the zone's 24 spare blocks is failed: its last logical
// blocks would land on the next zone's blocks, or beyond the device.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_2_1000_LogBlock_Skip : public BadBlockMgr {
public:
    BBMgr_2_1000_LogBlock_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset);
    ~BBMgr_2_1000_LogBlock_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    int BadBlocksReadNotify() override;

    u16 m_zone_cnt; // whole zones of the device, set by Initialize
};
