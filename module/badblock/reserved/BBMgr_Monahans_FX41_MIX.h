// "Monahans_FX41_MIX": every device split between two registered schemes built by their
// ids. "Monahans BBM" owns the first A blocks (its relocation table in block 0) and a pool
// of R blocks at the end; "Datalight FlashFX Pro 4.1" the blocks between, numbered from 0
// at block A, with its two map blocks behind the image. Each engine call goes to the part
// that owns the block; the map pages carry the pattern the target's loader finds them by.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    BBMgr_Monahans_FX41_MIX(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                            u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                            u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                            u32 bbMarkOffset);
    ~BBMgr_Monahans_FX41_MIX() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    // The registered scheme `id` built from params.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override {
        BadBlockMgr::PageDataGetRead(blk, page, dest, window);
    }
    int ReportBadBlock(u16 socketMask, u32 blk) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    // The Monahans area runs with the on-chip ECC off, the FlashFX area with it on.
    u8 QueryExpOnChipECCState(int blk) override { return u32(blk) < m_dwMonahansBlks ? 0 : 0xF; }

    BadBlockMgr* m_pMonahansBBM;
    BadBlockMgr* m_pFX41BBM;
    u32 m_dwMonahansBlks; // A
    u32 m_dwReservedBlks; // R

private:
    // A and R, refused where the FlashFX area would be empty or wrap.
    void ReadDivision();
    void BuildSubSchemes();
    // The FlashFX scheme's first map block as a composite block.
    u32 MapBlock() const;
    // The first block of the Monahans pool at the end.
    u32 PoolStart() const { return m_dev_blocks - m_dwReservedBlks; }
};
