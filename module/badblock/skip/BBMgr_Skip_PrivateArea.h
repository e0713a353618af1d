// "Skip Bad Blocks within PrivateArea": "Skip Bad Blocks" that programs, verifies and reads
// only the first "Blocks of Private Area" image blocks, each on the next good block of its
// socket; a bad block inside the area moves that socket's later blocks on past it, up to the
// device's end. Devices with 64 spare words only.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Skip_PRA : public BadBlockMgr {
public:
    BBMgr_Skip_PRA(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_PRA() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);

    u32 m_dwPrivateAreaBlocks; // logical blocks of the area
};
