// "Datalight FlashFX Tera": the FlashFX 3.3 map and reserve (FlashFx33Map) with a reserve
// of D * 20 / 1024 blocks, the map in the highest good block, which takes logical block
// I - 1, and the next good block below it recorded in the map. Its header pages carry the
// BCM5892 tags with a fixed tag code and the sector codes from the required "ECC store
// from" on.
#pragma once

#include "FlashFx33Map.h"
#include "badblock/BadBlockMgr.h"

class BBMgr_Datalight_FlashFX_Tera : public BadBlockMgr {
public:
    BBMgr_Datalight_FlashFX_Tera(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset);
    ~BBMgr_Datalight_FlashFX_Tera() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override { m_bbm.Translate(*this, logBlk, phys); }
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Every socket's map data from its list; 0.
    virtual int BMPBufferGenerate();

protected:
    FlashFx33Map m_bbm;
    u32 m_ECCStoreFrom_Byte = 0;
};
