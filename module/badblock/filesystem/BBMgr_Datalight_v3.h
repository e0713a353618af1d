// "Datalight FlashFX Pro 3.0": a reserve of D * 24 / 1024 blocks at the top of the range,
// whose good blocks replace the socket's bad user blocks, and behind the image two map
// blocks (the highest pair of neighbouring good reserve blocks) whose first page carries
// the map page the target's driver reads. The image lands block for block: logical block
// L on block L unless it is bad on the socket, then on its replacement. The 4.1 schemes
// keep all of this and add spare bytes to the map page.
#pragma once

#include "FlashFx30Pages.h"
#include "FlashFx30Reserve.h"
#include "badblock/BadBlockMgr.h"

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    BBMgrDatalight_v3(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                      u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                      u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrDatalight_v3() override;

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

    // The map pages of all four sockets from their lists; 1 when the host answered 0 to a
    // socket's failure.
    virtual int BMPBufferGenerate();
    // Socket s's block map and replacements; the upper map block, or kUnmapped when the
    // reserve has no pair of neighbouring good blocks.
    virtual u32 BlockMapGenerate(int socketIndex, u32* map, bool fromTop);

protected:
    FlashFx30Reserve m_rba;
    FlashFx30Pages m_pages;
    u16* m_pwSpecialBBmark = nullptr;       // host memory, 16-bit bus only
    u32 m_dwMapPhyBlk[MAX_SOCKET_NUM] = {}; // copy 0's block; copy 1 in the next
};
