// "Samsung GBBM2.2 For PIA File": the GBBM2 reserved block area in its version 2.2
// arrangement for the XSR translation layer. Six control blocks per socket (two kept
// erased and two UPCBs at the RBA's bottom, two LPCBs at the device's top), the XSR
// partition table from host parameters on the LPCB, and on large pages each generated
// page's sector with its 4-byte code (the Hamming code and the sector's parity).
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/reserved/XsrPartitionTable.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_GBBM2_PIA_RFS121 : public BadBlockMgr {
public:
    BBMgr_GBBM2_PIA_RFS121(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                           u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_GBBM2_PIA_RFS121() override;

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

    u8 m_DataWidth;
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_usUBABlkAmount = 0;
    u32 m_UnlockedAreaStartBlk = 0;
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
    u8* m_pBlankPage = nullptr;
    SocketPages m_pLargePage;
    XsrPartitionTable m_partitions;
    const char* m_UnlockedAreaParamName;
};
