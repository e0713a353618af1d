// "MTK_MTD_MP" (the TD HiFFS scheme; another scheme registers the same name, the id tells
// them apart): an image over the whole device, its blocks in place, a bad one replaced
// from the top of the device down. The last m_blk_bad_max + 2 blocks are the map-and-reserve
// area; its first two good blocks carry the two copies of a one-page HiFFS map, claimed
// by the two logical blocks just below the reserve, whose page 0 the scheme writes (the
// image must leave those blocks empty).
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    BBMgr_TD_HIFFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_TD_HIFFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;

    u32 m_dwMapLogBlk_1 = 0;
    u32 m_dwMapLogBlk_2 = 0;
    u32 m_dwRBAStartNo = 0;
    u32 m_Map_PhyBlk_1[MAX_SOCKET_NUM] = {};
    u32 m_Map_PhyBlk_2[MAX_SOCKET_NUM] = {};
    SocketPages m_pMapPage_1; // page 0 of map copy 1 (sequence 0), main plus spare bytes
    SocketPages m_pMapPage_2; // page 0 of map copy 2 (sequence 1)

private:
    // Socket s's replacements and its map pages; false when the host answered 0 to the
    // socket's failure.
    bool BuildSocket(int s);
};
