// "None_IgnoreBB": every logical block on the physical block of the same number, as "None",
// except that a block bad on a socket is not written there: its pages go to the other
// sockets only. Block 0 is written on every socket, bad or not. No socket is ever failed
// for its bad blocks. Each socket's map comes from the engine's byte map of the blocks
// found bad, so every one of them is left alone, however many there are.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_None_IgnoreBB : public BadBlockMgr {
public:
    BBMgr_None_IgnoreBB(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                        u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                        u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_None_IgnoreBB() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int ReportBackBadBlock(u8* blockMap) override;
    int BadBlocksReadNotify() override;

    // Per socket index, logical to physical block, m_dev_blocks entries in host memory;
    // 0 for a block other than 0 says the block is bad on that socket.
    u32* m_dwBlockMap[MAX_SOCKET_NUM];
};
