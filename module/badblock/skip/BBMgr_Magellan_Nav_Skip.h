// "Magellan Navigation large blocks": the placement of "Skip Bad Blocks" in a class of its
// own, for devices whose bad blocks carry their mark in the sixth spare byte: the scheme's
// special-mark descriptor makes the engine's scan judge a block by spare byte 5 of its
// mark pages alone. Byte-wide devices only.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Magellan_Nav_Skip : public BadBlockMgr {
public:
    BBMgr_Magellan_Nav_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                            u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                            u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                            u32 bbMarkOffset);
    ~BBMgr_Magellan_Nav_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Builds the descriptor on the first call (a second one keeps it), then the base.
    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // 1 once the descriptor exists: the engine never gets a null one to read.
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;

protected:
    u16* m_pwSpecialBBmark; // host memory, 64 codes; null until Initialize
};
