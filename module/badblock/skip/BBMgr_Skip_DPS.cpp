#include "badblock/skip/BBMgr_Skip_DPS.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_DPS";
const SkipWalkSite kSkipSite = {231, kFile, SKIP_CHECK_ALL_SOCKETS};
constexpr u32 kTopBlocks = 4;
// The descriptor: spare bytes 0 and 53 both marked, ended at 54.
constexpr u32 kCodes = 56, kEndCode = 54, kSecondMark = 53;
// Header fields of page 0, 32-bit little-endian.
constexpr u32 kBlockField = 52, kCountField = 68, kRecords = 16, kSectors = 4;
// A sector: 512 data bytes and 16 spare bytes, the check code 6 bytes into the spare.
constexpr u32 kSectorData = 512, kSectorBytes = kSectorData + 16, kEccOffset = kSectorData + 6;
// Record j's first word: 48 bytes apart in the data stream that leaves sector 0's 16 spare
// bytes out.
u32 RecordOffset(u32 j) {
    return j <= 8 ? 104 + 48 * j : 120 + 48 * j;
}

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_DPS_Register, "Skip with DPS", 84, kFile, BBMgr_Skip_DPS::Construct)

BBMgr_Skip_DPS::BBMgr_Skip_DPS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pDPSPage{}, m_pwSpecialBBmark(nullptr) {}

BBMgr_Skip_DPS::~BBMgr_Skip_DPS() {
    ose::dbgprintf("BBMgr_Skip_DPS: dtor\n");
    for (u8*& page : m_pDPSPage) {
        if (page)
            m_prog_api_p->Free(page);
        page = nullptr;
    }
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_Skip_DPS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_DPS>(p);
}

// The descriptor and the header's patching are defined for an 8-bit bus only.
void BBMgr_Skip_DPS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_pwSpecialBBmark) {
        if (m_dev_word_size != 1) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 118, kFile,
                                         "device data width specified niether 16 nor 8!?");
            return;
        }
        m_pwSpecialBBmark = MarkDescriptor::Allocate(m_prog_api_p, kCodes, kEndCode, {112, kFile});
        if (!m_pwSpecialBBmark)
            return;
        // Positions past the end code stay 0, as the codes after it are never read.
        for (u32 i = kEndCode + 1; i < kCodes; ++i)
            m_pwSpecialBBmark[i] = 0;
        MarkDescriptor::Set(m_pwSpecialBBmark, kEndCode, 0, SPECIAL_BBMARK_LOW_ALL);
        MarkDescriptor::Set(m_pwSpecialBBmark, kEndCode, kSecondMark, SPECIAL_BBMARK_LOW_ALL);
    }
    const u32 bytes = m_dev_word_size * (m_page_size + m_spare_sz_words);
    for (u8*& page : m_pDPSPage) {
        if (page)
            continue;
        page = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
        if (!page) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 131, kFile, "Allocation of DPS Failed.");
            return;
        }
    }
}

void BBMgr_Skip_DPS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

// Unsigned on purpose: below four programmed blocks the top rule never applies.
void BBMgr_Skip_DPS::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    const u32 progBlocks = NumBlocksProgGet();
    if (logBlk < progBlocks - kTopBlocks) {
        SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
        return;
    }
    const u32 fromTop = progBlocks - logBlk;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 p = m_dev_blocks - fromTop;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = listed; e > 0; --e) {
            if (m_blk_bad_tbl[s][e - 1].blk_num < p)
                break;
            --p;
        }
        phys[s] = p;
    }
}

u32 BBMgr_Skip_DPS::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

// The top blocks are left out of a read-back. Below four programmed blocks there are none
// (the top rule never applies), and the difference would wrap to a read of the whole
// 32-bit range: every block is read back instead.
u32 BBMgr_Skip_DPS::NumBlocksReadGet() {
    const u32 progBlocks = NumBlocksProgGet();
    return progBlocks < kTopBlocks ? progBlocks : progBlocks - kTopBlocks;
}

void BBMgr_Skip_DPS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (page != 0 || blk < NumBlocksProgGet() - kTopBlocks)
        return;
    const u8* image = data[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        Patch(s, image);
        data[s] = m_pDPSPage[s];
    }
    mode = DATA_MODE_PER_DUT;
}

u32 BBMgr_Skip_DPS::BottomUp(int socket, u32 value) const {
    const u32 listed = ListedBadBlocks(socket);
    for (u32 e = 0; e < listed; ++e)
        if (m_blk_bad_tbl[socket][e].blk_num <= value)
            ++value;
    return value;
}

// The image's page 0 with the socket's block numbers: a value at or beyond the device
// (an unused field of all ones) would wrap to a small block, so it is kept as it is.
void BBMgr_Skip_DPS::Patch(int socket, const u8* image) {
    u8* page = m_pDPSPage[socket];
    std::memcpy(page, image, m_dev_word_size * (m_page_size + m_spare_sz_words));
    auto translate = [&](u32 offset, bool topDown) {
        u32 v = LoadLE32(page + offset);
        if (v >= m_dev_blocks)
            return;
        if (topDown) {
            const u32 listed = ListedBadBlocks(socket);
            for (u32 e = listed; e > 0; --e)
                if (m_blk_bad_tbl[socket][e - 1].blk_num >= v)
                    --v;
        } else {
            v = BottomUp(socket, v);
        }
        StoreLE32(page + offset, v);
    };
    translate(kBlockField, false);
    StoreLE32(page + kCountField, ListedBadBlocks(socket));
    // Records 0 .. J-1, J the length of the leading strictly ascending run (record 14 never).
    u32 runEnd = kRecords - 2;
    for (u32 j = 1; j < kRecords - 1; ++j)
        if (LoadLE32(page + RecordOffset(j)) <= LoadLE32(page + RecordOffset(j - 1))) {
            runEnd = j;
            break;
        }
    for (u32 j = 0; j < runEnd; ++j)
        translate(RecordOffset(j), false);
    translate(RecordOffset(kRecords - 1), true);
    for (u32 c = 0; c < kSectors; ++c) {
        const u32 ecc = make_ecc_256word(page + kSectorBytes * c);
        u8* at = page + kSectorBytes * c + kEccOffset;
        at[0] = u8(ecc);
        at[1] = u8(ecc >> 8);
        at[2] = u8(ecc >> 16);
    }
}
