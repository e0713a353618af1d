// "XSR with ADI solution": the six control blocks, partition page and replacements of the
// GBBM2.2 PIA layout for the XSR layer on an ADI platform, with a boot area in blocks 0-7
// that takes the boot loader block by block over its bad blocks, the image at its own block
// numbers (a bad block there replaced from the RBA), the LPCB page naming the second LPCB,
// an empty block map in the second half of the large map pages, and on large pages the
// rotated 3-byte sector code.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/reserved/XsrPartitionTable.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_ADI_XSR : public BadBlockMgr {
public:
    BBMgr_ADI_XSR(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_ADI_XSR() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_usUBABlkAmount + 6; }
    // Read-back covers the control blocks too (at their image positions).
    u32 NumBlocksReadGet() override { return m_usUBABlkAmount + 6; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();

    static const XsrPartiForm& kPartiForm;
    // Blocks 0-7 are the boot area: their bad blocks get no replacement and no map entry.
    static constexpr u32 kBootBlocks = 8;
    static constexpr u32 kReplacedFrom = kBootBlocks;
    static constexpr bool kLpcbNamesSecond = true;
    // The image keeps its block numbers: no user-area start.
    static constexpr u32 m_usUBAStartNo = 0;

    u8 m_DataWidth;
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBABlkAmount = 0;
    u32 m_UnlockedAreaStartBlk = 0;
    u32 m_dwBootLoaderBlks = 0;
    u32 m_first_blank_blk[MAX_SOCKET_NUM] = {};
    u32 m_second_blank_blk[MAX_SOCKET_NUM] = {};
    u32 m_first_LPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_second_LPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_first_UPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_second_UPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_dwPageBufBytes = 0;
    SocketPages m_pUPCBPage;
    SocketPages m_pXSRPARTIPage;
    SocketPages m_pLPCBPage;
    SocketPages m_pUBMPPage;
    SocketPages m_pLBMPPage;
    // The empty map page: the same content for every socket.
    SocketPages m_pEmptyBMPPage;
    SocketPages m_pLargePage;
    u8* m_pBlankPage = nullptr;
    XsrPartitionTable m_partitions;
    const char* m_UnlockedAreaParamName;
    const char* m_BootCodeParamName;

private:
    void CheckLayout();
    void SelectBlocks();
};
