// "ADI With HiFFS System": a boot area of eight blocks whose boot code goes onto its first
// good blocks (the rest left unprogrammed), the image behind it block for block with a bad
// block replaced from a pool at the device's top, and between image and pool the map
// copies: each the socket's reserved block array (free, map block, bad, or the bad block a
// pool block replaces) over as many HiFFS map pages as it needs, with the XSR page code
// and a spare code of its own in each page's spare area.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_ADI_HiFFS : public BadBlockMgr {
public:
    BBMgr_ADI_HiFFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                    u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                    u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_ADI_HiFFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dwMapLogBlk + m_dwMapTableNumBlocks; }
    u32 NumBlocksReadGet() override { return m_dwMapLogBlk + m_dwMapTableNumBlocks; }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // The reserved block arrays of all sockets; 1 when the host answered 0 to a socket's
    // failure.
    virtual int BMPBufferGenerate();

    void BootLoaderBlockMapGenerate();
    void SetSpareAreaValues(u8* page, u8* spare);
    void MakeECC(const u8* data, u8* ecc);

    u32 m_dwRBAStartNo = 0;
    u32 m_dwRBABlkAmount = 0;
    u32 m_dwMapLogBlk = 0;
    u32 m_dwPageBytes = 0;
    u32 m_dwBMPEntries = 0;
    u32* m_pdwBMPBuffer[MAX_SOCKET_NUM] = {};
    u8* m_pBlankPage = nullptr;
    u8* m_pMapPage[MAX_SOCKET_NUM] = {};
    u32* m_pdwBootBlockMap[MAX_SOCKET_NUM] = {};
    u32* m_pdwMapPhyBlk[MAX_SOCKET_NUM] = {};
    u32 m_dwBootAreaBlocks = 8;
    u32 m_dwBootCodeSizeBlock = 0;
    u32 m_dwMapTableNumBlocks = 0;

private:
    void ReleaseTables();
    void AllocateTables();
    // Socket s's array: the map blocks moved past bad blocks, every bad area block marked,
    // the replacements. False when the host answered 0 to the socket's failure.
    bool GenerateSocket(int s);
    bool FailSocket(int s, const char* line);
    void BuildMapPage(int s, u32 copy, u32 page, u32 sequence);
};
