#include "BBMgr_None.h"

#include "BBSchemeList.h"
#include "badblock/shared/MarkOffsetParam.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_None";
// Some devices carry their factory mark inside the main area; the parameter moves the
// engine's mark read there.
constexpr u32 kMainAreaMarkOffset = 48;

} // namespace

BB_SCHEME_FILE(BBMgr_None_Register, "None", 0, kFile, BBMgr_None::Construct)

BBMgr_None::BBMgr_None(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    MarkOffsetParamApply(*this, kMainAreaMarkOffset, ErrorSite{108, kFile});
}

BBMgr_None::~BBMgr_None() {
    ose::dbgprintf("BBMgr_None: dtor\n");
}

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_None>(p);
}

void BBMgr_None::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        phys[i] = logBlk;
}

u32 BBMgr_None::NumBlocksProgGet() {
    return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
}

u32 BBMgr_None::NumBlocksReadGet() {
    return m_img_blocks;
}

// Bad blocks are simply programmed over: no socket is ever failed for them.
int BBMgr_None::BadBlocksReadNotify() {
    return 0;
}
