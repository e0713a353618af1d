/*
 * Registers scheme 169 on top of PanNoMapScheme with a limit that can be set from outside.
 * Initialize fetches the limit and OverLimit holds it against the bad blocks of the boot area, so
 * a test made before Initialize would use the constructor's default.
 */
#include "badblock/reserved/BBMgr_PAN_No_Map_Config.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_PAN_No_Map_Config";
} // namespace

BB_SCHEME_FILE(BBMgr_PAN_No_Map_Config_Register, "PAN No Map Config style", 169, kFile,
               BBMgrPAN_No_Map_Config::Construct)

BBMgrPAN_No_Map_Config::BBMgrPAN_No_Map_Config(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                               u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                               u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                               u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : PanNoMapScheme(kFile, devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api,
                     widthBits, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize,
                     bbMarkOffset),
      m_dwAllowedBadBlocks(m_dwReserveBlocks) {}

BBMgrPAN_No_Map_Config::~BBMgrPAN_No_Map_Config() {
    ose::dbgprintf("BBMgrPAN_No_Map_Config: dtor\n");
}

BadBlockMgr* BBMgrPAN_No_Map_Config::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrPAN_No_Map_Config>(p);
}

void BBMgrPAN_No_Map_Config::Initialize() {
    // Names BadBlockMgr directly, so an Initialize in the class between would not run; the reserve
    // is deselected by the call below.
    BadBlockMgr::Initialize();
    m_prog_api_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &m_dwAllowedBadBlocks);
    DeselectFromReserve();
}

// Listed blocks from m_dwBootAreaBlocks up are not counted. With a boot area of 100 blocks, a
// limit of 2 and bad blocks 5, 40 and 100, the count is 2 and the socket passes; a bad block 99 as
// well makes it 3 and returns true.
bool BBMgrPAN_No_Map_Config::OverLimit(int s) {
    const u32 listed = ListedBadBlocks(s);
    u32 inBoot = 0;
    for (u32 k = 0; k < listed; ++k)
        if (m_blk_bad_tbl[s][k].blk_num < m_dwBootAreaBlocks)
            ++inBoot;
    if (inBoot <= m_dwAllowedBadBlocks)
        return false;
    char line[80];
    std::snprintf(line, sizeof line, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                  HostSocket(s), int(inBoot));
    m_prog_api_p->EventLogPost(line);
    return true;
}
