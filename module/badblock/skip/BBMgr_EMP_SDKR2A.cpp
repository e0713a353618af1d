/*
 * Places the image by the plain skip over bad blocks and fails sockets whose two fixed file system
 * blocks are bad. Initialize builds a mark descriptor that the engine fetches through
 * HasSpecialBBmark and GetSpecialBBmark, so it must run before the scan for bad blocks.
 * BadBlocksReadNotify then searches the list the scan left for each socket.
 */
#include "badblock/skip/BBMgr_EMP_SDKR2A.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_EMP_SDKR2A";
const SkipWalkSite kSkipSite = {296, kFile, SKIP_CHECK_ALL_SOCKETS};

// Nine codes, of which the first seven are read: the low byte of words 0, 1 and 5, all of
// them, then the end code; the last two are never reached.
constexpr u32 kCodes = 9;
// Marks may only go to indexes below this one, and the highest in use is 5.
constexpr u32 kEnd = 6;
const u32 kMarkWords[] = {0, 1, 5};

// The file system's fixed blocks.
constexpr u32 kMbbsBlock = 0;
constexpr u32 kIfbsBlock = 1;

} // namespace

BB_SCHEME_FILE(BBMgr_EMP_SDKR2A_Register, "EMP File System for SDKR2A", 146, kFile,
               BBMgr_EMP_SDKR2A::Construct)

BBMgr_EMP_SDKR2A::BBMgr_EMP_SDKR2A(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pwSpecialBBmark(nullptr) {}

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
    ose::dbgprintf("BBMgr_EMP_SDKR2A: dtor\n");
    // The pointer is still null here if Initialize never ran or gave up early.
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_EMP_SDKR2A::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_EMP_SDKR2A>(p);
}

void BBMgr_EMP_SDKR2A::Initialize() {
    BadBlockMgr::Initialize();
    // Without this return a second call would overwrite the pointer and lose the first
    // descriptor's memory.
    if (m_pwSpecialBBmark)
        return;
    const ErrorSite site{__LINE__, kFile};
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, site))
        return;
    u16* codes = MarkDescriptor::Allocate(m_prog_api_p, kCodes, kEnd, site);
    if (!codes)
        return;
    for (u32 w : kMarkWords)
        MarkDescriptor::Set(codes, kEnd, w, SPECIAL_BBMARK_LOW_ALL);
    // Stored only after the three marks are set, so HasSpecialBBmark cannot answer 1 for a
    // half-built descriptor.
    m_pwSpecialBBmark = codes;
}

void BBMgr_EMP_SDKR2A::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // The walk starts at block 0: if block 5 is the only bad one, logical 5 lands on 6 and logical
    // 4 stays on 4.
    SkipWalk(*this, logBlk, phys, 0, kSkipSite);
}

u32 BBMgr_EMP_SDKR2A::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_EMP_SDKR2A::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

int BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    int result = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 listed = ListedBadBlocks(i);
        // The whole list is searched, so the order of its entries does not matter here.
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[i][e].blk_num;
            char line[48];
            if (b == kMbbsBlock)
                std::snprintf(line, sizeof line, " MBBS block of DUT%d is bad\n", i + 1);
            else if (b == kIfbsBlock)
                std::snprintf(line, sizeof line, " IFBS block of DUT%d is bad\n", i + 1);
            else
                continue;
            m_prog_api_p->EventLogPost(line);
            // The mask has the socket's bit alone: DUT3 is i = 2, mask 0x04. An answer of 0 is
            // remembered and the loop goes on, so the remaining sockets are still reported.
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 0) == 0)
                result = 1;
        }
    }
    return result;
}

int BBMgr_EMP_SDKR2A::HasSpecialBBmark() {
    return m_pwSpecialBBmark ? 1 : 0;
}

u16* BBMgr_EMP_SDKR2A::GetSpecialBBmark() {
    return m_pwSpecialBBmark;
}
