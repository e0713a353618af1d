// "FlashFX Pro 3.0 with MarvelECC": the 3.0 layout for targets whose controller checks
// the six-byte code over 16-bit words on every map page. The map blocks are found by a
// walk from the top of the device (a bad block just below the top gives up the top as
// well), the replacements by a walk down from below them, and each copy of the map page
// carries the code of its own 512-byte sectors from spare byte 40 on.
#pragma once

#include "FlashFx30Pages.h"
#include "FlashFx30Reserve.h"
#include "badblock/BadBlockMgr.h"

class BBMgrDatalight_v3MVECC : public BadBlockMgr {
public:
    BBMgrDatalight_v3MVECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset);
    ~BBMgrDatalight_v3MVECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_rba.ProgBlocks(); }
    u32 NumBlocksReadGet() override { return m_rba.ReadBlocks(); }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    int HasSpecialBBmark() override { return m_dev_word_size == 2; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    // The block maps, replacements and map pages of all four sockets; 1 when the host
    // answered 0 to a socket's failure.
    virtual int BMPBufferGenerate();

protected:
    FlashFx30Reserve m_rba;
    FlashFx30Pages m_pages;
    u16* m_pwSpecialBBmark = nullptr;
    u32 m_dwMapPhyBlk[MAX_SOCKET_NUM] = {};

private:
    // The six code bytes of every 512-byte sector from spare byte 40 on.
    void AddEcc(u8* page) const;
};
