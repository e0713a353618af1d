/*
 * Splits the device into zones of 1024 blocks that take 1000 logical blocks each, leaving the
 * arithmetic to the shared ZoneSkip functions. Initialize sets the zone count, so it has to run
 * before the block counts are asked for or the bad blocks are read; until then the count is 0.
 * Once the bad blocks are known, a socket with too many in one zone is failed.
 */
#include "badblock/skip/BBMgr_1000_Logical_Block_Skip_2.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/ZoneSkip.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_1000_Logical_Block_Skip_2";
// A placement beyond the device is an error only for a socket still in the run: one the
// zone limit has failed may be short of blocks, and must not end the job of the others.
const SkipWalkSite kSkipSite = {335, kFile, SKIP_CHECK_ACTIVE_SOCKETS};
// A 1024-block zone holding 1000 logical blocks has room for 24 bad blocks.
constexpr u32 kZoneBadLimit = ZoneSkip::kZoneSpare;

} // namespace

BB_SCHEME_FILE(BBMgr_1000_Logical_Block_Skip_2_Register, "1000 Logical Block Skip 2.0", 54, kFile,
               BBMgr_2_1000_LogBlock_Skip::Construct)

BBMgr_2_1000_LogBlock_Skip::BBMgr_2_1000_LogBlock_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                       u32 maxBad, u32 mainWords, u32 spareWords,
                                                       FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                       u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_zone_cnt(0) {}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() {
    ose::dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n");
}

BadBlockMgr* BBMgr_2_1000_LogBlock_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_2_1000_LogBlock_Skip>(p);
}

void BBMgr_2_1000_LogBlock_Skip::Initialize() {
    // 4096 blocks give 4 zones; anything below 1024 gives 0 and is refused.
    m_zone_cnt = u16(ZoneSkip::ZoneCount(m_dev_blocks));
    if (m_zone_cnt == 0)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 226, kFile,
                                     "Device does not contain the correct number of blocks for this method");
    BadBlockMgr::Initialize();
}

void BBMgr_2_1000_LogBlock_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // Logical 2005 is place 5 of zone 2, so its skip begins at block 2048 and, with no bad block
    // on the way, ends at 2053.
    ZoneSkip::Translate(*this, ZONE_THOUSAND_EACH, logBlk, phys, kSkipSite);
}

u32 BBMgr_2_1000_LogBlock_Skip::NumBlocksProgGet() {
    // On 4096 blocks the image may take up to 4096 - 4 * 24 = 4000.
    return ZoneSkip::ProgBlocks(*this, ZONE_THOUSAND_EACH, m_zone_cnt);
}

u32 BBMgr_2_1000_LogBlock_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

int BBMgr_2_1000_LogBlock_Skip::BadBlocksReadNotify() {
    // A non-zero answer of the base goes straight back, and the zones are then not checked.
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    // 24 bad blocks still leave 1000 good ones in a zone; 25 leave 999, one too few.
    return ZoneSkip::LimitCheck(*this, m_zone_cnt, kZoneBadLimit);
}
