// "Boot Rom": a reserve area given by the "RBA area" parameters (the top of the device
// unless a start block is given), filled from its top or its bottom, and the relocation
// table page of "Monahans BBM" always protected by the boot ROM's BCH code over bytes
// 0-2079 as the page buffer holds them.
#pragma once

#include "MonahansPool.h"

class BBMgr_BootRom : public BadBlockMgr {
public:
    BBMgr_BootRom(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_BootRom() override;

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
    u32 m_dwRBAStartNo;
    bool m_bUpdateECC;
    bool m_bRsvTopDown;
    u32* m_pRelocTable[MAX_SOCKET_NUM];
    SocketPages m_pPageBuf;
    u8 m_tableSockets; // sockets whose table was built at the last power-up

private:
    MonahansPool::Area Pool() const {
        return {m_dwReservedBlks, m_dwNextRsvBlk, m_dwRBAStartNo, m_bRsvTopDown};
    }
};
