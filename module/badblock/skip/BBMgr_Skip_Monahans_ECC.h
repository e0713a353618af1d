// "Skip With Monahans ECC": the placement of "Skip Bad Blocks", with the same operations
// declared in a class of its own (the skip from a start block included) that reports a
// placement beyond the device under its own name. It computes no ECC: the spare area is
// written from the image like the main area.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Skip_Monahans_ECC : public BadBlockMgr {
public:
    BBMgr_Skip_Monahans_ECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                            u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                            u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                            u32 bbMarkOffset);
    ~BBMgr_Skip_Monahans_ECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The skip from block 0, through the start-block form as the object answers it.
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;

    // The skip from startBlk; a placement beyond the device is an error on every socket,
    // active or not.
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);
};
