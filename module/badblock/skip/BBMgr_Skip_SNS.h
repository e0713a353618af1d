// "Skip SNS": the placement of "Skip Bad Blocks"; up to eight byte ranges of the image (at
// most one page each) name pages whose spare area carries a BCH-12 code per 1024-byte
// chunk. A non-blank page in a range is handed out with that code regenerated (the same
// page for every socket); a blank one is programmed as the image has it.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Skip_SNS : public BBMgr_Skip {
public:
    static constexpr int kPartitions = 8;
    static constexpr u32 kChunkData = 1024;
    static constexpr u32 kChunkBytes = 1056; // 1024 data bytes then 32 spare bytes
    static constexpr u32 kOff = 0xFFFFFFFF;

    struct SnRange {
        u32 StartBlock;
        u32 EndBlock;
        u32 StartPage;
        u32 EndPage; // inclusive
    };

    BBMgr_Skip_SNS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_SNS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    // Regenerates the code of every chunk of a page buffer.
    void SetSpareAreaValues(u8* page);
    // Whether (blk, page) lies in partition n's range.
    bool InRange(int n, u32 blk, u32 page) const;

    u8* m_pSNPage;
    u8* m_pBlankPage;
    u32 m_dwSNSStart[kPartitions];
    u32 m_dwSNSSize[kPartitions];
    SnRange SnUpdateinfo[kPartitions];

private:
    u32 PageBufferBytes() const { return m_dev_word_size * (m_page_size + m_spare_sz_words); }
    u32 Chunks() const { return (m_mainarea_sz_bytes - 1) / kChunkData + 1; }
};
