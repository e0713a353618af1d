// "EMP File System for SDKR2A": "Skip Bad Blocks" for a file system that keeps its MBBS
// block in block 0 and its IFBS block in block 1: a socket where either is bad is failed.
// Its descriptor makes the engine count a block bad only where spare words 0, 1 and 5 all
// carry a mark in their low byte.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_EMP_SDKR2A : public BadBlockMgr {
public:
    BBMgr_EMP_SDKR2A(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_EMP_SDKR2A() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The base, then the descriptor on the first call only.
    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // The base acceptance check, then every socket whose block 0 or 1 is listed is failed
    // once for each; 1 when the host answered 0 to a failure.
    int BadBlocksReadNotify() override;
    // 1 once the descriptor exists: the engine never gets a null one to read.
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;

    u16* m_pwSpecialBBmark; // host memory, 9 codes; null until Initialize
};
