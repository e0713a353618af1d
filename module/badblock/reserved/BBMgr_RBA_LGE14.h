// "RBALGE14": the table in block 0, user blocks 1-959, replacements from the device's top
// down in the reserve from 960. Table fields little-endian, the stream cut into 528-byte
// chunks of 512 bytes, six 0xFF and the Reed-Solomon parity; block 0's other pages one
// filler page. A bad block 0 fails the socket, but only after the map is built.
#pragma once

#include "badblock/reserved/ReserveTableScheme.h"

class BBMgrRBALGE14 : public ReserveTableScheme {
public:
    static const ReserveTableLayout kLayout;

    BBMgrRBALGE14(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                  FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                  u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset);
    ~BBMgrRBALGE14() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
