/*
 * Registers scheme 127 on top of PanNoMapScheme and decides when a socket has too many bad blocks,
 * holding its whole bad-block list against the reserve.
 */
#include "badblock/reserved/BBMgr_PAN_No_Map.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_PAN_No_Map";
} // namespace

BB_SCHEME_FILE(BBMgr_PAN_No_Map_Register, "PAN No Map style", 127, kFile, BBMgrPAN_No_Map::Construct)

BBMgrPAN_No_Map::BBMgrPAN_No_Map(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : PanNoMapScheme(kFile, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                     widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                     bbMarkOffset) {}

BBMgrPAN_No_Map::~BBMgrPAN_No_Map() {
    ose::dbgprintf("BBMgrPAN_No_Map: dtor\n");
}

BadBlockMgr* BBMgrPAN_No_Map::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrPAN_No_Map>(p);
}

// The limit itself still passes: with a reserve of 20, a socket with 20 listed blocks returns
// false and one with 21 returns true. Position plays no part, so a bad block outside the boot area
// uses up the limit as much as one inside it.
bool BBMgrPAN_No_Map::OverLimit(int s) {
    const u32 listed = ListedBadBlocks(s);
    if (listed <= m_dwReserveBlocks)
        return false;
    char line[64];
    std::snprintf(line, sizeof line, "Too many bad blocks in SKT%d (%d bad blks)", HostSocket(s),
                  int(listed));
    m_prog_api_p->EventLogPost(line);
    return true;
}
