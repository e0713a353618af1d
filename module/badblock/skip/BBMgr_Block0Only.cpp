/*
 * Restricts programming to block 0 through the host's selection map and inherits the placement
 * from BBMgr_Skip. Initialize does the restricting, so it takes effect before a block is
 * translated only if it has run first.
 */
#include "badblock/skip/BBMgr_Block0Only.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Block0Only";
// Fixed when this source is compiled, so it can be older than the rest of the program.
const char kBuildTime[] = __DATE__ " " __TIME__;

} // namespace

BB_SCHEME_FILE(BBMgr_Block0Only_Register, "Block 0 Only", 209, kFile, BBMgr_Block0OnlyType::Construct)

BBMgr_Block0OnlyType::BBMgr_Block0OnlyType(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                           u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                           u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                           u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_Block0OnlyType: construct\n");
}

BBMgr_Block0OnlyType::~BBMgr_Block0OnlyType() {
    ose::dbgprintf("BBMgr_Block0OnlyType: dtor\n");
}

BadBlockMgr* BBMgr_Block0OnlyType::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Block0OnlyType>(p);
}

// Block 0 selected, blocks 1 to the last but one deselected; the last block keeps the
// host's setting. Made at every initialisation and never undone.
void BBMgr_Block0OnlyType::Initialize() {
    ose::dbgprintf("*******StdNand was built at %s*******************\n", kBuildTime);
    // Calls BadBlockMgr directly, so an Initialize of BBMgr_Skip would not run.
    BadBlockMgr::Initialize();
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, 0, true);
    // b + 1 on the left avoids the wrap of m_dev_blocks - 1 at 0. With 1024 blocks, 1 to 1022 are
    // deselected.
    for (u32 b = 1; b + 1 < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    m_prog_api_p->SectorSelectCommit();
}

// No reserve: only block 0 is selected.
u32 BBMgr_Block0OnlyType::NumBlocksProgGet() {
    // An image of 2000 blocks on a device of 1024 counts as 1024.
    return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
}

u32 BBMgr_Block0OnlyType::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

