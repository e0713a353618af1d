// "RBALGE25": user blocks 0-1975, the table on the first good block of 1976-1982, its
// duplicate on the first good block from 1983 down, replacements from 2047 down in the
// reserve from 1984. Table fields big-endian, each sector sealed with the BCH-4 code over
// the sector and its chunk's free bytes; the table blocks' other pages one filler page.
#pragma once

#include "badblock/reserved/ReserveTableScheme.h"

class BBMgrRBALGE25 : public ReserveTableScheme {
public:
    static const ReserveTableLayout kLayout;

    BBMgrRBALGE25(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrRBALGE25() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The user area up to `userBlocks`, the two logical table blocks behind it, the reserve
    // from `rbaStart` to the device's end.
    static void LgeNumbersOf(u32 devBlocks, u32 userBlocks, u32 rbaStart, ReserveNumbers& n);

protected:
    // The same scheme laid out for another device size.
    BBMgrRBALGE25(const ReserveTableLayout& layout, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                  u32 maxBad, u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                  u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                  u32 bbMarkOffset);
};
