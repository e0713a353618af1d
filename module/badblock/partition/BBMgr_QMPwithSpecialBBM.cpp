#include "BBMgr_QMPwithSpecialBBM.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_QMPwithSpecialBBM";

// The host parameter `name`, when given and within [low, high]; the member is 16 bits.
bool TakeInRange(FlashProgAPI* api, const char* name, u64 low, u64 high, u16& member) {
    u32 v = 0;
    if (!api->SFValueGet(name, &v) || v < low || v > high || v > 0xFFFFu)
        return false;
    member = u16(v);
    return true;
}
} // namespace

BB_SCHEME_FILE(BBMgr_QMPwithSpecialBBM_Register, "QMP with Special BB Mark", 219, kFile,
               BBMgr_QMP_spBBM::Construct)

BBMgr_QMP_spBBM::BBMgr_QMP_spBBM(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : BBMgr_QualcommMPF(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                        dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_QMP_spBBM construct\n");
}

BBMgr_QMP_spBBM::~BBMgr_QMP_spBBM() {
    ose::dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    ose::heap_free(m_BBTable);
    m_BBTable = nullptr;
}

BadBlockMgr* BBMgr_QMP_spBBM::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QMP_spBBM>(p);
}

void BBMgr_QMP_spBBM::Initialize() {
    ose::dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    // The table outlives re-initialisation: the device, and so its size, stays.
    if (!m_BBTable) {
        m_BBTable = static_cast<u8*>(ose::heap_alloc(m_dev_blocks));
        if (!m_BBTable) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Not Enough Available Memory., NULL == m_BBTable\n");
            return;
        }
        for (u32 b = 0; b < m_dev_blocks; ++b)
            m_BBTable[b] = 0;
    }
    ReadMarkParameters();

    char line[128];
    m_prog_api_p->EventLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(
        line, sizeof line,
        "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
        int(m_wBBMOffset), int(m_wBBMBytes));
    m_prog_api_p->EventLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", int(m_wBBMPage),
                  int(m_wBBMPage) + int(m_wBBMPages) - 1);
    m_prog_api_p->EventLogPost(line);
    m_prog_api_p->EventLogPost("----------------------------------------------\n");
}

// Each range uses the value already taken before it, so the pages stay inside the block
// and the mark inside the main area. A run of no pages or no bytes would compare nothing
// and pass every block, factory-bad ones too: it keeps the default like any other value
// out of range. A default that does not fit behind the first page or word taken (two
// pages from the block's last page) is cut to what is left, or the scan would read the
// next block's first page for this one's mark.
void BBMgr_QMP_spBBM::ReadMarkParameters() {
    m_wBBMPage = 0;
    m_wBBMPages = 2;
    m_wBBMOffset = 0;
    m_wBBMBytes = u16(m_dev_word_size);
    FlashProgAPI* api = m_prog_api_p;
    if (m_blk_sz_pages > 0)
        TakeInRange(api, "BBM location Page within Block", 0, u64(m_blk_sz_pages) - 1, m_wBBMPage);
    TakeInRange(api, "BBM location Pages", 1, u64(m_blk_sz_pages) - m_wBBMPage, m_wBBMPages);
    if (m_mainarea_sz_words > 0)
        TakeInRange(api, "BBM location in Main Area", 0, u64(m_mainarea_sz_words) - 1, m_wBBMOffset);
    const u64 pagesLeft = u64(m_blk_sz_pages) - m_wBBMPage;
    if (m_wBBMPages > pagesLeft)
        m_wBBMPages = u16(pagesLeft);
    const u64 bytesLeft =
        m_mainarea_sz_words > m_wBBMOffset ? (u64(m_mainarea_sz_words) - m_wBBMOffset) * m_dev_word_size : 0;
    TakeInRange(api, "BBM bytes in Main Area", 1, bytesLeft, m_wBBMBytes);
    if (m_wBBMBytes > bytesLeft)
        m_wBBMBytes = u16(bytesLeft);
}

bool BBMgr_QMP_spBBM::MarkWords(u32& first, u32& count, bool& lastLowByteOnly) {
    first = m_wBBMOffset;
    switch (m_dev_word_size) {
    case 1:
        count = m_wBBMBytes;
        lastLowByteOnly = false;
        break;
    case 2:
        count = (u32(m_wBBMBytes) + 1) / 2;
        lastLowByteOnly = (m_wBBMBytes & 1) != 0;
        break;
    default:
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "DEVICE WIDTH not supported!\n");
        return false;
    }
    // The parameters were range-checked against the main area; a mark beyond the page's
    // words (defaults on a device with no main area) is cut, never read or written past.
    if (first >= m_page_sz_words)
        count = 0;
    else if (count > m_page_sz_words - first)
        count = m_page_sz_words - first;
    return true;
}

int BBMgr_QMP_spBBM::BB_InitialHandleBBMark() {
    if (m_BBTable)
        for (u32 b = 0; b < m_dev_blocks; ++b)
            m_BBTable[b] = 0;
    return 1;
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int check, int, int& page, u16* cmpValues, u16* cmpMasks) {
    page = int(m_wBBMPage) + check;
    // Every word of the page left out of the compare, but the mark's.
    for (u32 w = 0; w < m_page_sz_words; ++w) {
        cmpValues[w] = 0xFFFF;
        cmpMasks[w] = 0xFFFF;
    }
    u32 first = 0, count = 0;
    bool lastLowByteOnly = false;
    if (!MarkWords(first, count, lastLowByteOnly))
        return 1;
    const u16 wordMask = m_dev_word_size == 1 ? 0xFF00 : 0x0000;
    for (u32 k = 0; k < count; ++k)
        cmpMasks[first + k] = wordMask;
    if (lastLowByteOnly && count > 0)
        cmpMasks[first + count - 1] = 0xFF00;
    return 1;
}

u16 BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int blk, u16* results) {
    u32 first = 0, count = 0;
    bool lastLowByteOnly = false;
    if (!MarkWords(first, count, lastLowByteOnly))
        return 0;
    u16 r = 0;
    for (u32 k = 0; k < count; ++k)
        r |= results[first + k];
    r &= 0x0F;
    if (m_BBTable && blk >= 0 && u32(blk) < m_dev_blocks)
        m_BBTable[blk] |= u8(r);
    // The high byte stays 0: a mark found never ends the engine's scan.
    return r;
}

int BBMgr_QMP_spBBM::BB_GetBadBlockInfo(u8* map) {
    // Without a table there is no verdict to hand over: the engine must not take the
    // blocks as good.
    if (!m_BBTable)
        return 0;
    for (u32 b = 0; b < m_dev_blocks; ++b)
        map[b] = m_BBTable[b];
    return 1;
}
