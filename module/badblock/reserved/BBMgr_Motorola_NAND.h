// "Motorola NAND": the image below a replacement pool of m_blk_bad_max blocks and five table
// blocks on each socket's five highest good blocks: the two-bit bad-block table under the
// NFI marker and as two BBT copies, and two copies of the block-replacement map. Page 0 of
// each carries its 4-byte marker at the page's end, every table page a 3-byte code per 512
// main bytes from spare byte 40. The mark scan reads a descriptor of the scheme's own.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    static const char BBM1_MARKER[5];
    static const char BBM0_MARKER[5];
    static const char BBT1_MARKER[5];
    static const char BBT0_MARKER[5];
    static const char NFI_MARKER[5];

    BBMgr_Motorola_NAND(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                        u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                        u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Motorola_NAND() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    virtual void MapTableGenerate();
    // The (index + 1)-th good block at or above the pool's first block.
    virtual u32 FindReplacement(u32 blk, u16 index, int socketIndex);
    virtual void UPDATE_BBT(u32 blk, u8* bbt);
    virtual void UPDATE_BBM(u32 blk, u8* bbm, u32 replacement);
    virtual void InsertTableMarker(u32 logBlk, u8* page);

    u8* m_pBlankPage;
    u32 m_dwBBTPages;
    u16 m_usMarkerLen;
    u32 m_dwLastMainBlk;
    u8* m_pTableBuf[MAX_SOCKET_NUM][2]; // the BBT, then the BBM
    u16* m_pwSpecialBBmark;

private:
    enum { BBT_BUF = 0, BBM_BUF = 1 };
    u32 FirstTable() const { return m_img_blocks - m_blk_bad_max - 5; }
    u32 PoolStart() const { return m_dev_blocks - m_blk_bad_max - 5; }
    u32 BbmPages() const;
    void BuildDescriptor();
    // The table page's codes in its spare area, 512 main bytes a code.
    void CodePage(u8* page) const;
};
