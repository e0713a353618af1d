// "Skip_SG_BBT": the image placed by skipping bad blocks from block 0 over logical blocks
// 0 .. m_dev_blocks - m_blk_bad_max - 1, and the SG table copies on the two highest good
// blocks, their pages optionally protected by the scheme's 16-bit words ("Hardware ECC"
// 0). The logical blocks between the image area and the table blocks go nowhere.
#pragma once

#include "SgTableScheme.h"

class BBMgr_SG_BBT : public SgTableScheme {
public:
    BBMgr_SG_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_SG_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;

protected:
    bool IsDataBlock(u32 k) const override { return k < DataBlocks(); }

private:
    u32 DataBlocks() const { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }
};
