#include "badblock/skip/BBMgr_1000_Logical_Block_Skip.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/MarkOffsetParam.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/ZoneSkip.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_1000_Logical_Block_Skip";
// A placement beyond the device is an error only for a socket still in the run: one the
// zone limit has failed may be short of blocks, and must not end the job of the others.
const SkipWalkSite kSkipSite = {336, kFile, SKIP_CHECK_ACTIVE_SOCKETS};
// The device's mark at spare byte 53 on 2048-word pages.
constexpr u32 kSpareMarkOffset = 53;
// Zone 0 could take 23 bad blocks and the others 24; 22 leaves every zone room.
constexpr u32 kZoneBadLimit = 22;

} // namespace

BB_SCHEME_FILE(BBMgr_1000_Logical_Block_Skip_Register, "1000 Logical Block Skip", 21, kFile,
               BBMgr_1000_Logical_Block_Skip::Construct)

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                             u32 maxBad, u32 mainWords, u32 spareWords,
                                                             FlashProgAPI* api, u8 widthBits,
                                                             u32 dieAreaStart, u32 dieDataStart,
                                                             u32 dieAreaEnd, u32 dieDataEnd,
                                                             u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_zone_cnt(u16(ZoneSkip::ZoneCount(devBlocks))) {
    MarkOffsetParamApply(*this, kSpareMarkOffset, ErrorSite{155, kFile});
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip() {
    ose::dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n");
}

BadBlockMgr* BBMgr_1000_Logical_Block_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_1000_Logical_Block_Skip>(p);
}

void BBMgr_1000_Logical_Block_Skip::Initialize() {
    if (m_zone_cnt == 0)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 227, kFile,
                                     "Device does not contain the correct number of blocks for this method");
    BadBlockMgr::Initialize();
}

void BBMgr_1000_Logical_Block_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    ZoneSkip::Translate(*this, ZONE_FIRST_HOLDS_ONE_MORE, logBlk, phys, kSkipSite);
}

u32 BBMgr_1000_Logical_Block_Skip::NumBlocksProgGet() {
    return ZoneSkip::ProgBlocks(*this, ZONE_FIRST_HOLDS_ONE_MORE, m_zone_cnt);
}

u32 BBMgr_1000_Logical_Block_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

int BBMgr_1000_Logical_Block_Skip::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    return ZoneSkip::LimitCheck(*this, m_zone_cnt, kZoneBadLimit);
}
