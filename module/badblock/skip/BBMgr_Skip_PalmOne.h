// "Skip PalmOne": the image placed as "Skip Bad Blocks" places it, with page 15 of logical
// block 0 replaced on each socket by a table page of that socket's bad blocks between two
// marker words, its main area protected by a CRC-32 in the spare area. A socket with more
// than two bad blocks among its first four is failed.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Skip_PalmOne : public BadBlockMgr {
public:
    BBMgr_Skip_PalmOne(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Skip_PalmOne() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    u8* m_pbyBBHigh[MAX_SOCKET_NUM];
    u8* m_pbyBBLow[MAX_SOCKET_NUM];
    u32* m_pdwBBList[MAX_SOCKET_NUM];
    u32 m_dwTableHeadMagic;
    u32 m_dwTableTailMagic;
    u8* m_pTablePage[MAX_SOCKET_NUM];
    u32 m_dwBBCount[MAX_SOCKET_NUM];

private:
    // The socket lists joined from their byte halves, and the early-block check; 1 when the
    // host answered 0 to a failure report.
    int MapBlocks();
    void BuildTablePage(int socket);
    // Bytes of the page the table is built in: main and spare words, at the device width.
    u32 TablePageBytes() const;
    void* Allocate(u32 bytes);
};
