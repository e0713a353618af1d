/*
 * Limits a bad-block skip to the first blocks of the image, as many as a host setting names.
 * Initialize checks the device's spare size, reads the setting and checks its range;
 * NumBlocksProgGet then turns it into the number of blocks to handle. Translation does not consult
 * the area size, so it is the count alone that confines the work to the area.
 */
#include "badblock/skip/BBMgr_Skip_PrivateArea.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_PrivateArea";
const SkipWalkSite kSkipSite = {141, kFile, SKIP_CHECK_ALL_SOCKETS};
constexpr u32 kLargePageSpareWords = 64;
// What the area holds until the host's value is read.
constexpr u32 kDefaultAreaBlocks = 33;

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_PrivateArea_Register, "Skip Bad Blocks within PrivateArea", 107, kFile,
               BBMgr_Skip_PRA::Construct)

BBMgr_Skip_PRA::BBMgr_Skip_PRA(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwPrivateAreaBlocks(kDefaultAreaBlocks) {}

BBMgr_Skip_PRA::~BBMgr_Skip_PRA() {
    ose::dbgprintf("BBMgr_Skip_PRA: dtor\n");
}

BadBlockMgr* BBMgr_Skip_PRA::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_PRA>(p);
}

void BBMgr_Skip_PRA::Initialize() {
    ose::dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (m_spare_sz_words != kLargePageSpareWords) {
        // Returning here leaves the area at the constructor's default, as the setting has not been
        // read yet.
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Only Large page devices supportted by this BBM now");
        return;
    }
    // Puts the default back first, so that a repeated Initialize does not start from the value of
    // the previous run.
    m_dwPrivateAreaBlocks = kDefaultAreaBlocks;
    // The setting is required: without it the job is refused, and the default does not stand in
    // for it.
    if (!m_prog_api_p->SFValueGet("Blocks of Private Area", &m_dwPrivateAreaBlocks)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Missed Special Feature 'Blocks of Private Area'");
        return;
    }
    // The area's last block must fit on every socket the acceptance check lets through,
    // that is one with up to m_blk_bad_max bad blocks below it.
    if (m_dwPrivateAreaBlocks > m_dev_blocks - m_blk_bad_max) {
        // With 1024 blocks and a limit of 20 bad ones, 1004 is the largest value accepted: logical
        // block 1003 with 20 bad blocks before it lands on 1023, the last block.
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "the value of 'Blocks of Private Area' is over range!");
        return;
    }
    ose::dbgprintf("Blocks of Private Area=#%d\n", int(m_dwPrivateAreaBlocks));
}

void BBMgr_Skip_PRA::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // The call is virtual, so an override of the start-block form applies here too.
    BlockNumTranslate(logBlk, phys, 0);
}

void BBMgr_Skip_PRA::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
}

u32 BBMgr_Skip_PRA::NumBlocksProgGet() {
    // An image shorter than the area sets the count: 20 image blocks with an area of 33 give 20,
    // and 100 image blocks give 33.
    return m_img_blocks < m_dwPrivateAreaBlocks ? m_img_blocks : m_dwPrivateAreaBlocks;
}

u32 BBMgr_Skip_PRA::NumBlocksReadGet() {
    return NumBlocksProgGet();
}
