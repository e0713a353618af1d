// "Monahans with BCH ECC": the reserve pool and relocation table of "Monahans BBM", the
// table page protected by the boot ROM's BCH code (bytes 0-2079 as the device stores
// them) when "Spare area" is set.
#pragma once

#include "MonahansPool.h"

// Exchanges buf[i] and buf[i + 1] for every even i below n.
void SwapHLBytes_0(u8* buf, u32 n);

class BBMgr_Monahans_with_BCH_ECC : public BadBlockMgr {
public:
    BBMgr_Monahans_with_BCH_ECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                u32 bbMarkOffset);
    ~BBMgr_Monahans_with_BCH_ECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override { BlockNumTranslate(logBlk, phys, 0); }
    u32 NumBlocksProgGet() override { return MonahansPool::ProgBlocks(*this, Pool()); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override {
        BadBlockMgr::PageDataGetRead(blk, page, dest, window);
    }
    int BadBlocksReadNotify() override;
    // startBlk is not used: every logical block is its own or its replacement.
    virtual void BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk);

    u32 m_dwReservedBlks;
    u32 m_dwNextRsvBlk;
    bool m_bUpdateECC;
    bool m_bForceFillFF;
    u32* m_pRelocTable[MAX_SOCKET_NUM];
    SocketPages m_pPageBuf;
    u8 m_tableSockets; // sockets whose table was built at the last power-up

private:
    // The boot ROM's parity of a table page in place.
    void AddBootRomParity(u8* page);
    MonahansPool::Area Pool() const { return {m_dwReservedBlks, m_dwNextRsvBlk, 0, true}; }
};
