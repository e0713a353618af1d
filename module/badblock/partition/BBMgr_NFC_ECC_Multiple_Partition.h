// "NFC MPF": the generic partition scheme for a NAND controller that keeps its own mark
// in spare byte 53 besides the factory's at byte 0, and wants the initial bad blocks
// filled with zeros so its table finds them whichever byte it reads.
#pragma once

#include "BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_ECC_Multiple_Parition(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                    u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                    u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                    u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgr_NFC_ECC_Multiple_Parition() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int FillBadBlocksWithZeros() override { return 1; }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwNFCSpecialBBmark; }

protected:
    u16* m_pwNFCSpecialBBmark = nullptr; // 64 codes, kernel heap
};
