#include "BBMgr_None.h"

#include "BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_None";

// Some devices carry their factory mark inside the main area; value 1 of this parameter
// moves the engine's mark read there.
const char kMarkOffsetParam[] = "Bad Block Marker Offset";
constexpr u32 kMarkOffsetInMainArea = 1;
constexpr u32 kMarkOffsetPageWords = 2048;
constexpr u32 kMainAreaMarkOffset = 48;

} // namespace

BB_SCHEME_FILE(BBMgr_None_Register, "None", 0, kFile, BBMgr_None::Construct)

BBMgr_None::BBMgr_None(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    u32 value = 0;
    if (!m_prog_api_p->SFValueGet(kMarkOffsetParam, &value) || value != kMarkOffsetInMainArea)
        return;
    if (m_page_size == kMarkOffsetPageWords) {
        m_bbmark_offset = kMainAreaMarkOffset;
        return;
    }
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 108, kFile, "Invalid setting for \"BB Marker Offset\"");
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
