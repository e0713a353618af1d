// "TI X-Loader and FFX3.0": two X-Loader image partitions at the start of the device,
// each filled by skipping its bad blocks, then a FlashFX Pro 3.0 area up to the top:
// the engine's reserve of m_blk_bad_max blocks, replacements for the area's bad blocks
// and the two map blocks, whose page describes the area alone and names each replaced
// block by its number inside it.
#pragma once

#include "FlashFx30Pages.h"
#include "FlashFx30Reserve.h"
#include "badblock/BadBlockMgr.h"

class BBMgr_TI_XL_FFX3 : public BadBlockMgr {
public:
    BBMgr_TI_XL_FFX3(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                     u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                     u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_TI_XL_FFX3() override;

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

    // The FlashFX area's block maps, replacements and map pages of all four sockets; 1
    // when the host answered 0 to a socket's failure.
    virtual int BMPBufferGenerate();

protected:
    // The image partitions' placements, each partition skipping its own bad blocks.
    void MapBlocks();

    FlashFx30Reserve m_rba;
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {}; // host memory, D entries: the blocks below SF
    u32 m_dwImage1Pad = 0;
    u32 m_dwImage2Pad = 0;
    u32 m_dwImage1Start = 0;
    u32 m_dwImage2Start = 0;
    u32 m_dwFSStart = 0;
    u32 m_dwImage1Size = 0;
    u32 m_dwImage2Size = 0;
    const char* m_pszImage1Start;
    const char* m_pszImage2Start;
    const char* m_pszFSStart;
    const char* m_pszImage1Size;
    const char* m_pszImage2Size;
    FlashFx30Pages m_pages;
    u32 m_dwMapPhyBlk[MAX_SOCKET_NUM] = {};

private:
    void CheckPartitions();
    // The padding checks of socket s; false when the host answered 0.
    bool CheckPadding(int s);
};
