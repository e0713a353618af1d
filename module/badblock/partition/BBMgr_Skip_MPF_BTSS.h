// "Skip MPF BTSS": the sixteen-partition skip placement with only block 0 and each used
// partition's Length data blocks selected, and in block 0 of every socket that socket's
// own bad-block list: pages 0 to 2 three copies of a table page (signature, the list, a
// CRC-16) and page 3 a status page, each with BCH check bytes per 512-byte sector in its
// spare area. The pages are built in the host's work space after every scan. Other
// schemes build on this class.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "QmpPartitionMembers.h"

class BBMgr_MPF_BTTS : public BBMgr_Qualcomm, public QmpPartitionMembers {
public:
    BBMgr_MPF_BTTS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_MPF_BTTS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    void MapBlocks();

    // Pages of block 0 the scheme writes itself: three table pages, then the status page.
    static constexpr u32 kTablePages = 3;
    static constexpr u32 kStatPage = 3;

    u32 m_dwMainBytes;
    u32 m_dwSpareBytes;
    u32 m_dwPageBytes;
    u32 m_dwBlockBytes;
    u32 m_dwPartitionAttribute[kPartitions] = {};
    const char* m_pszPartitionAttributeName[kPartitions] = {};
    u32 m_dwWorkSpaceSize = 0;
    u8* m_pWorkSpace = nullptr;

protected:
    // Socket s's table page and status page in the work space.
    u8* TablePage(int s) const { return m_pWorkSpace + 2 * u32(s) * m_dwPageBytes; }
    u8* StatPage(int s) const { return m_pWorkSpace + (2 * u32(s) + 1) * m_dwPageBytes; }

private:
    void BuildPages();
    void BuildTablePage(int s, u8* page) const;
    void BuildStatPage(int s, u8* page) const;
    void AddSectorChecks(u8* page) const;
    void Refuse(u32 code, u16 line, const char* text);
};
