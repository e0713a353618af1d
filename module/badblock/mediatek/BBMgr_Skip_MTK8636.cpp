/*
 * Finds bad blocks for the skip placement from two mark bytes in a page's main area. Initialize
 * allocates a map of one byte per block and rejects other page shapes with a configuration error.
 * During a scan one hook clears the map, one supplies the expected values and compare masks for a
 * page, and one merges that page's results into the map, which is copied out at the end.
 */
#include "badblock/mediatek/BBMgr_Skip_MTK8636.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Skip_MTK8636";
constexpr u32 kPageWords = 2048, kSpareWords = 64;
// Compare masks: a set bit leaves that bit of the word out of the compare.
constexpr u16 kIgnoreWord = 0xFFFF, kLowByte = 0xFF00;

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_MTK8636_Register, "Skip MTK8636", 290, kFile, BBMgr_Skip_MTK8636::Construct)

BBMgr_Skip_MTK8636::BBMgr_Skip_MTK8636(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_Skip_MTK8636: Ctor\n");
}

BBMgr_Skip_MTK8636::~BBMgr_Skip_MTK8636() {
    ose::dbgprintf("BBMgr_Skip_MTK8636: dtor\n");
    if (m_pBadBlkMap)
        m_prog_api_p->Free(m_pBadBlkMap);
    m_pBadBlkMap = nullptr;
}

BadBlockMgr* BBMgr_Skip_MTK8636::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MTK8636>(p);
}

void BBMgr_Skip_MTK8636::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    // A repeated Initialize reuses the map. A device of zero blocks still asks for one byte.
    if (!m_pBadBlkMap)
        m_pBadBlkMap = static_cast<u8*>(api->Malloc(m_dev_blocks ? m_dev_blocks : 1));
    if (!m_pBadBlkMap)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, 176, kFile, "Not Enough Available Memory.");
    for (u32 b = 0; b < m_dev_blocks; ++b)
        m_pBadBlkMap[b] = 0;
    ose::dbgprintf("BBMARKPOS1 = 0x%d\n", int(MarkPos1()));
    ose::dbgprintf("BBMARKPOS2 = 0x%d\n", int(MarkPos2()));
    // The mark positions are byte offsets but index arrays of words, and the two agree only when a
    // word is one byte.
    if (m_dev_word_size != 1)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, 191, kFile, "Current only support 8 bit device.");
    if (m_page_size != kPageWords || m_spare_sz_words != kSpareWords)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, 195, kFile, "Current only support 2048+64 8bit.");
}

// Every scan starts afresh: a power-down re-scan must not keep the first scan's marks.
int BBMgr_Skip_MTK8636::BB_InitialHandleBBMark() {
    if (m_pBadBlkMap)
        for (u32 b = 0; b < m_dev_blocks; ++b)
            m_pBadBlkMap[b] = 0;
    return 1;
}

int BBMgr_Skip_MTK8636::BB_MarkQueryPage(int check, int, int& page, u16* values, u16* masks) {
    page = check;
    for (u32 w = 0; w < m_page_sz_words; ++w) {
        values[w] = 0xFFFF;
        masks[w] = kIgnoreWord;
    }
    // With the second position outside the page, the check goes out with every word ignored; the
    // analysis makes the same test and marks nothing.
    if (MarkPos2() >= m_page_sz_words)
        return 1;
    values[MarkPos1()] = values[MarkPos2()] = 0;
    masks[MarkPos1()] = masks[MarkPos2()] = kLowByte;
    return 1;
}

u16 BBMgr_Skip_MTK8636::BB_MarkAnalyzePageResult(int, int blk, u16* results) {
    if (MarkPos2() >= m_page_sz_words)
        return 0;
    // A result bit is set where the socket's byte differs from 0x00.
    const u16 active = u16(::ActiveDUTMaskGet() & 0xFF);
    // A clear result bit means the byte matched 0x00, and one matching position is enough. With
    // active 0x03 and results 0x02 and 0x03, bad is 0x01: socket 0 is bad, socket 1 is not.
    const u16 bad = u16(active & (u16(~results[MarkPos1()]) | u16(~results[MarkPos2()])));
    // The OR keeps a mark found on page 0 when page 1 shows none.
    if (m_pBadBlkMap && blk >= 0 && u32(blk) < m_dev_blocks)
        m_pBadBlkMap[blk] = u8(m_pBadBlkMap[blk] | bad);
    return 0;
}

// Without a map it returns 0 and leaves the caller's buffer untouched; otherwise that buffer must
// hold m_dev_blocks bytes.
int BBMgr_Skip_MTK8636::BB_GetBadBlockInfo(u8* map) {
    if (!m_pBadBlkMap)
        return 0;
    for (u32 b = 0; b < m_dev_blocks; ++b)
        map[b] = m_pBadBlkMap[b];
    return 1;
}
