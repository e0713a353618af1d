// "Samsung GBBM2 XSR": the GBBM2 reserved block area with its three control blocks, and
// the XSR partition table from host parameters on the LPCB ("PARTI" form). On 16-bit
// devices with 1024-word pages every sector of a handed-out control page carries the
// 16-bit code of the XSR layer; the device's own 2048-word pages are not served yet.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/reserved/XsrPartitionTable.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_Samsung_GBBM2_XSR : public BadBlockMgr {
public:
    BBMgr_Samsung_GBBM2_XSR(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                           u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_Samsung_GBBM2_XSR() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_usUBABlkAmount + 3; }
    u32 NumBlocksReadGet() override { return m_usUBABlkAmount; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();

    static const XsrPartiForm& kPartiForm;
    // The locked map's header reads 0xFE 0xFC 0x00 0x00.
    static constexpr u8 kLockedMapVersion = 0x00;

    u8 m_DataWidth;
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_usUBABlkAmount = 0;
    u32 m_UnlockedAreaStartBlk = 0;
    u32 m_first_LPCB_blk[MAX_SOCKET_NUM] = {};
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
