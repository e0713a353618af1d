// "Palm MultiPartition": the device cut into three partitions at two user-given blocks
// (boot code from block 0, tokens, OS image to the end). Each partition's data skip the
// bad blocks of that partition only, so a bad block never shifts a later partition. The
// boot and tokens partitions end in a reserve of their accepted bad-block count that
// carries no data; the OS image partition uses the device's reserve at its end. Logical
// block L is image block L.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_PalmMP : public BadBlockMgr {
public:
    BBMgr_PalmMP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_PalmMP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

    u32 m_dwBootCodeMaxBB = 0;
    u32 m_dwTokensMaxBB = 0;
    u32 m_dwTokensPhyStartBlock = 0;
    u32 m_dwOSImagePhyStartBlock = 0;

private:
    bool InReserve(u32 logBlk) const;
    // Socket s's block for a logical block outside the reserves: the skip from the start of
    // its partition (may lie past the device).
    u64 PartitionBlock(int s, u32 logBlk) const;
    void Require(const char* name, u32* out, const char* missing);
    void Refuse(u16 line, const char* text);
};
