#include "badblock/skip/BBMgr_Skip_BBMark.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_BBMark";
const SkipWalkSite kSkipSite = {178, kFile, SKIP_CHECK_ALL_SOCKETS};

// One code per spare bus word from the start of the spare area; the last is the end code.
constexpr u32 kCodes = 32;
constexpr u32 kEnd = kCodes - 1;
// The factory's two positions; the user's third comes from the host.
constexpr u32 kFirstMark = 0;
constexpr u32 kSecondMark = 5;

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_BBMark_Register, "Skip with Specail Bad Block Mark", 60, kFile,
               BBMgr_Skip_BBMark::Construct)

BBMgr_Skip_BBMark::BBMgr_Skip_BBMark(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                     u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                     u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                     u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pwSpecialBBmark(nullptr) {}

BBMgr_Skip_BBMark::~BBMgr_Skip_BBMark() {
    ose::dbgprintf("BBMgr_Skip_BBMark: dtor\n");
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_Skip_BBMark::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_BBMark>(p);
}

void BBMgr_Skip_BBMark::Initialize() {
    BadBlockMgr::Initialize();
    if (m_pwSpecialBBmark)
        return;

    u32 offset = 0;
    SFValueGetPrivate("Bad Block Marker Offset", &offset, __LINE__, kFile);
    u32 masks = 0;
    m_prog_api_p->SFValueGet("Bad Block Mark Masks", &masks);
    // The user's position indexes the descriptor: one past its codes would be written
    // outside them.
    if (offset >= kCodes) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Invalid setting for \"Bad Block Marker Offset\"");
        return;
    }
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, ErrorSite{__LINE__, kFile}))
        return;
    const bool x8 = m_dev_word_size == 1;
    // A mask naming no part of the word would leave a descriptor that compares nothing:
    // no block would ever be bad, and the image would go into the bad ones.
    if (!x8 && masks > 2) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Invalid setting for \"Bad Block Mark Masks\"");
        return;
    }

    u16* codes = MarkDescriptor::Allocate(m_prog_api_p, kCodes, kEnd, ErrorSite{__LINE__, kFile});
    if (!codes)
        return;
    if (x8) {
        codes[kFirstMark] = SPECIAL_BBMARK_LOW_ALL;
        codes[kSecondMark] = SPECIAL_BBMARK_LOW_ALL;
        codes[offset] = SPECIAL_BBMARK_LOW_ALL;
    } else {
        static const u16 kByMasks[3] = {SPECIAL_BBMARK_WORD_ALL, SPECIAL_BBMARK_LOW_ALL,
                                        SPECIAL_BBMARK_HIGH_ALL};
        const u16 code = kByMasks[masks];
        codes[kFirstMark] = code;
        codes[kSecondMark] = code;
        codes[offset] = code;
        // On a wide bus words 1 to 4 are never compared, whatever the user's position.
        for (u32 w = 1; w < kSecondMark; ++w)
            codes[w] = SPECIAL_BBMARK_SKIP;
    }
    // An offset on the end code's own place gives it back.
    codes[kEnd] = SPECIAL_BBMARK_END;
    m_pwSpecialBBmark = codes;
}

void BBMgr_Skip_BBMark::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

void BBMgr_Skip_BBMark::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
}

u32 BBMgr_Skip_BBMark::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Skip_BBMark::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

int BBMgr_Skip_BBMark::HasSpecialBBmark() {
    return m_pwSpecialBBmark ? 1 : 0;
}

u16* BBMgr_Skip_BBMark::GetSpecialBBmark() {
    return m_pwSpecialBBmark;
}
