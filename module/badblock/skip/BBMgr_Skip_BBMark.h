// "Skip with Specail Bad Block Mark": the placement of "Skip Bad Blocks" for devices whose
// bad blocks carry their mark at three spare positions at once: bus words 0 and 5 and one
// the user names ("Bad Block Marker Offset"). The scheme's descriptor makes the engine count
// a block bad on a socket only where all three positions are marked. On 16-bit devices "Bad
// Block Mark Masks" says which part of each word is compared.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Skip_BBMark : public BadBlockMgr {
public:
    BBMgr_Skip_BBMark(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                      u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                      u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_BBMark() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The base, then the descriptor on the first call only: a later call keeps it and reads
    // neither parameter again.
    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // 1 once the descriptor exists: the engine never gets a null one to read.
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);

    u16* m_pwSpecialBBmark; // host memory, 32 codes; null until Initialize
};
