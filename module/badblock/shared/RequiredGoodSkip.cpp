/*
 * Runs the skip placement while keeping bad blocks of a required area out of the skip lists.
 * Initialize has to come first: it sets the area and builds the mark descriptor. ReportBadBlock
 * then splits reports by InArea, passing outside blocks to the base and failing the socket for
 * inside ones. BlockNumTranslate later walks the lists that result, so a block refused here does
 * not shift the placement.
 */
#include "RequiredGoodSkip.h"

#include "MarkDescriptor.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

// The family's descriptors and page checks are laid out for large pages only.
constexpr u32 kLargePageSpareWords = 64;

} // namespace

// The rules are kept by reference, so the record must outlive this object. The area starts empty,
// with zero blocks, so InArea is false until Initialize fills it in.
RequiredGoodSkip::RequiredGoodSkip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset, const Rules& rules)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwRequiredGoodStart(0), m_dwRequiredGoodBlocks(0), m_pwSpecialBBmark(nullptr),
      m_rules(rules), m_site{__LINE__, rules.file, SKIP_CHECK_ALL_SOCKETS} {}

RequiredGoodSkip::~RequiredGoodSkip() {
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

void RequiredGoodSkip::Initialize() {
    ose::dbgprintf("BBMgr_PalmMP::Initialize ()\n");
    BadBlockMgr::Initialize();
    // This test stands before the area and descriptor steps, so a refused device keeps the empty
    // area and a null descriptor.
    if (m_spare_sz_words != kLargePageSpareWords) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, m_rules.file,
                                     "Only Large page devices supportted by this BBM now");
        return;
    }
    if (m_rules.areaFromHost) {
        m_dwRequiredGoodStart = AreaParam(m_spec_func_needed_good_blk_start, __LINE__);
        m_dwRequiredGoodBlocks = AreaParam(m_spec_func_needed_good_blk_size, __LINE__);
        ose::dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
                       int(m_dwRequiredGoodStart), int(m_dwRequiredGoodBlocks));
    } else {
        m_dwRequiredGoodStart = m_rules.fixedStart;
        m_dwRequiredGoodBlocks = m_rules.fixedBlocks;
    }
    // A second Initialize reads the area again but keeps the descriptor it holds; building another
    // would lose the first allocation.
    if (!m_pwSpecialBBmark)
        BuildDescriptor();
}

u32 RequiredGoodSkip::AreaParam(const char* name, u16 line) {
    u32 value = 0;
    if (m_prog_api_p->SFValueGet(name, &value))
        return value;
    // A name too long for the buffer is cut, not written past it.
    char msg[100];
    std::snprintf(msg, sizeof msg, "Missed Special Feature '%s'", name);
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, m_rules.file, msg);
    return 0;
}

void RequiredGoodSkip::BuildDescriptor() {
    const ErrorSite site{__LINE__, m_rules.file};
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, site))
        return;
    // The end code takes the last word, 63 of 64, so Set drops a listed position of 63 or more and
    // the terminator survives.
    const u32 end = m_spare_sz_words - 1;
    u16* codes = MarkDescriptor::Allocate(m_prog_api_p, m_spare_sz_words, end, site);
    if (!codes)
        return;
    if (m_dev_word_size == 1) {
        for (u32 k = 0; k < m_rules.bytePositionCount; ++k)
            MarkDescriptor::Set(codes, end, m_rules.bytePositions[k], m_rules.byteWideCode);
    } else {
        MarkDescriptor::Set(codes, end, 0, SPECIAL_BBMARK_WORD_ALL);
    }
    // Stored only once complete, so the early returns above leave the member null.
    m_pwSpecialBBmark = codes;
}

bool RequiredGoodSkip::InArea(u32 blk) const {
    // As a distance from the start, so an area near the top of the numbers never wraps.
    return blk >= m_dwRequiredGoodStart && blk - m_dwRequiredGoodStart < m_dwRequiredGoodBlocks;
}

int RequiredGoodSkip::ReportBadBlock(u16 socketMask, u32 blk) {
    if (!m_initialized) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, m_rules.file, "not intialized");
        return 0;
    }
    int result = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u16 bit = u16(1u << i);
        if (!(socketMask & bit))
            continue;
        if (!InArea(blk)) {
            // The base gets one socket bit at a time, and its answer is dropped: the return value
            // speaks only for refused blocks.
            BadBlockMgr::ReportBadBlock(bit, blk);
            continue;
        }
        // Counted as found, so the bad-block report shows it, but never listed: the skip
        // must not step over a block the layout needs.
        ++m_blk_bad_found[i];
        // InArea held, so the area has at least one block and the last-block number cannot fall
        // below the start.
        ose::dbgprintf(m_rules.rejection, int(blk), int(m_dwRequiredGoodStart),
                       int(m_dwRequiredGoodStart + m_dwRequiredGoodBlocks - 1));
        // Block 3 is reported at 3 * 4096 + 2048 = 14336. An answer of 0 is remembered but does
        // not end the loop, so the remaining sockets in the mask are still handled.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(bit), (blk << 12) + 2048, 0) == 0)
            result = 1;
    }
    return result;
}

void RequiredGoodSkip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

void RequiredGoodSkip::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, m_site);
}

u32 RequiredGoodSkip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 RequiredGoodSkip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}
