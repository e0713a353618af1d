// "Qualcomm V2.1 FlashFXPro 4": a device whose last v2.1 partition holds a FlashFX Pro 4.1
// volume. Two registered schemes share the device at the start of that partition: the
// v2.1 partition scheme places the partitions below it, the FlashFX Pro 4.1 scheme the
// volume and its two map blocks from it to the device's end, numbering its blocks from 0
// there. The composite forwards each engine call to the part that owns the block and
// marks the map pages with the pattern the target's loader finds them by.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_QualcommMPF_21_FX4 : public BadBlockMgr {
public:
    BBMgr_QualcommMPF_21_FX4(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset);
    ~BBMgr_QualcommMPF_21_FX4() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    // The registered scheme `id` built from params.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    void Initialize() override;
    void NewDevicesNotify() override;
    int ReportBadBlock(u16 socketMask, u32 blk) override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    u8 QueryExpOnChipECCState(int) override { return 0; }

    BadBlockMgr* m_pQMPScheme = nullptr;
    BadBlockMgr* m_pFXScheme = nullptr;
    u32 m_FXstartBlock = 0;
    u32 m_dwDataOffset = 0;     // "QMP Data Offset", bus words
    u32 m_dwDataOffsetBlks = 0; // the same in blocks

private:
    // Reads the division of the device; refuses one the sub-schemes cannot share.
    void ReadDivision();
    void BuildSubSchemes();
    // The refusals of the v2.1 table and of the FlashFX area against each other.
    void CheckPartitionsAgainstArea();
    // The FlashFX scheme selects its own two map blocks in the host's map, where they are
    // partition blocks: their selection as it stood before is put back.
    void InitializeFlashFx();
    // The FlashFX scheme's first map block as a composite block.
    u32 MapBlock() const;

    // Program selection of the FlashFX scheme's own block numbers while it initialises;
    // host memory, one bit a block.
    u32* m_pdwSelectionSave = nullptr;
};
