/*
 * Places the image by the plain skip over bad blocks and supplies a descriptor that tells the
 * engine which spare byte holds the mark. Initialize builds the descriptor before it runs the
 * base, and the engine then gets it through HasSpecialBBmark and GetSpecialBBmark. If the bus
 * width is wrong or memory runs out, Initialize returns without running the base.
 */
#include "badblock/skip/BBMgr_Magellan_Nav_Skip.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Magellan_Nav_Skip";
const SkipWalkSite kSkipSite = {291, kFile, SKIP_CHECK_ALL_SOCKETS};

// The descriptor: one code per spare byte read in order, the last one the end code; only
// the sixth byte (spare byte 5) is compared, every other byte is read and ignored.
constexpr u32 kSpecialBBmarkCodes = 64;
constexpr u32 kMarkByte = 5;

} // namespace

BB_SCHEME_FILE(BBMgr_Magellan_Nav_Skip_Register, "Magellan Navigation large blocks", 150, kFile,
               BBMgr_Magellan_Nav_Skip::Construct)

BBMgr_Magellan_Nav_Skip::BBMgr_Magellan_Nav_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                                 u32 mainWords, u32 spareWords, FlashProgAPI* api,
                                                 u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                                                 u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                                 u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pwSpecialBBmark(nullptr) {}

BBMgr_Magellan_Nav_Skip::~BBMgr_Magellan_Nav_Skip() {
    ose::dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n");
    // The pointer is still null here if Initialize never ran or gave up early.
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_Magellan_Nav_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Magellan_Nav_Skip>(p);
}

void BBMgr_Magellan_Nav_Skip::Initialize() {
    // Keeping the descriptor on a second call avoids losing its memory; the base still runs again.
    if (!m_pwSpecialBBmark) {
        // The descriptor only describes a byte-wide bus; none is made that would misjudge
        // a wider one.
        if (m_dev_word_size != 1) {
            // Should the throw return, the return below it keeps the descriptor null, and
            // HasSpecialBBmark goes on answering 0.
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "device data width specified niether 16 nor 8!?");
            return;
        }
        // Indexes run from 0 to 63, so the end code sits in the last slot, 63.
        m_pwSpecialBBmark = MarkDescriptor::Allocate(m_prog_api_p, kSpecialBBmarkCodes,
                                                     kSpecialBBmarkCodes - 1, ErrorSite{__LINE__, kFile});
        if (!m_pwSpecialBBmark)
            return;
        // The same end index as in Allocate has to be passed, and the mark's index, 5, lies below
        // it.
        MarkDescriptor::Set(m_pwSpecialBBmark, kSpecialBBmarkCodes - 1, kMarkByte, SPECIAL_BBMARK_LOW_ALL);
    }
    // Comes last so that the descriptor is already in place for whatever the base sets going.
    BadBlockMgr::Initialize();
}

void BBMgr_Magellan_Nav_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // The walk starts at block 0: if block 3 is the only bad one, logical 3 lands on 4.
    SkipWalk(*this, logBlk, phys, 0, kSkipSite);
}

u32 BBMgr_Magellan_Nav_Skip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Magellan_Nav_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

int BBMgr_Magellan_Nav_Skip::HasSpecialBBmark() {
    return m_pwSpecialBBmark ? 1 : 0;
}

u16* BBMgr_Magellan_Nav_Skip::GetSpecialBBmark() {
    return m_pwSpecialBBmark;
}
