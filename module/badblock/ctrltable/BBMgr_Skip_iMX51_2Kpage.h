// "Skip_iMX51_2Kpage": 2048-byte pages for an i.MX51 controller. The image skips bad blocks
// over the whole device; up to 16 partitions given in bytes only decide which blocks are
// programmed. Page 0 of the last two blocks gets each socket's two-bit bad-block table in
// the controller's 528-byte chunk layout ("1tbB" mirror, "Bbt0" main) with an 8-byte BCH
// code; the boot ROM reads it, the module does not.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip {
public:
    static constexpr u32 kMaxPartitions = 16;
    static constexpr u32 kTablePageBytes = 2112;

    BBMgr_Skip_iMX51_2Kpage(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                            u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                            u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                            u32 bbMarkOffset);
    ~BBMgr_Skip_iMX51_2Kpage() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    u32 m_mainBytes, m_spareBytes, m_pageBytes, m_blockBytes;
    u32* m_dwBlockMap[MAX_SOCKET_NUM];
    u32 m_smpPartitionCnt;
    u32 m_smpStart[kMaxPartitions], m_smpEnd[kMaxPartitions], m_smpLength[kMaxPartitions];
    // Per socket index s: the mirror page at 4224 s, the main page at 4224 s + 2112.
    u8* m_bbtPages;
    SocketPages m_outPages;

private:
    u8* TablePage(int socket, bool main) const;
    void BuildTablePage(int socket, bool main, bool withEntries);
    int CheckTableBlocks();
};
