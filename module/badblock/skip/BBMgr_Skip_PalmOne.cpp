#include "badblock/skip/BBMgr_Skip_PalmOne.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/ListPageLimit.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_PalmOne";
const SkipWalkSite kSkipSite = {160, kFile, SKIP_CHECK_ALL_SOCKETS};
constexpr u32 kTablePage = 15;
// Blocks 0-3 may hold two bad blocks between them.
constexpr u32 kEarlyBlocks = 4;
constexpr u32 kEarlyBadAllowed = 2;

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_PalmOne_Register, "Skip PalmOne", 39, kFile, BBMgr_Skip_PalmOne::Construct)

BBMgr_Skip_PalmOne::BBMgr_Skip_PalmOne(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pbyBBHigh{}, m_pbyBBLow{}, m_pdwBBList{}, m_dwTableHeadMagic(0),
      m_dwTableTailMagic(0), m_pTablePage{}, m_dwBBCount{} {}

BBMgr_Skip_PalmOne::~BBMgr_Skip_PalmOne() {
    ose::dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        void* held[] = {m_pTablePage[s], m_pdwBBList[s], m_pbyBBHigh[s], m_pbyBBLow[s]};
        for (void* p : held)
            if (p)
                m_prog_api_p->Free(p);
        m_pTablePage[s] = nullptr;
        m_pdwBBList[s] = nullptr;
        m_pbyBBHigh[s] = m_pbyBBLow[s] = nullptr;
        m_dwBBCount[s] = 0;
    }
}

BadBlockMgr* BBMgr_Skip_PalmOne::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_PalmOne>(p);
}

void* BBMgr_Skip_PalmOne::Allocate(u32 bytes) {
    void* p = m_prog_api_p->Malloc(bytes);
    if (!p)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 98, kFile, "Malloc is not successful.");
    return p;
}

// The table page holds the head, the count, the entries and the tail in the main area: a
// limit above what fits is refused before a list could run past the page.
void BBMgr_Skip_PalmOne::Initialize() {
    m_dwTableHeadMagic = 0xCEFAADBA;
    m_dwTableTailMagic = 0xAFDEFECA;
    // The table is laid out in the page's first bytes as on a byte-wide device; the
    // buffer is the whole page the engine takes, two bytes a word on a 16-bit one.
    const u32 pageBytes = TablePageBytes();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_dwBBCount[s] = 0;
        if (!m_pbyBBHigh[s])
            m_pbyBBHigh[s] = static_cast<u8*>(Allocate(m_dev_blocks));
        if (!m_pbyBBLow[s])
            m_pbyBBLow[s] = static_cast<u8*>(Allocate(m_dev_blocks));
        if (!m_pdwBBList[s])
            m_pdwBBList[s] = static_cast<u32*>(Allocate(2 * m_dev_blocks));
        if (!m_pTablePage[s])
            m_pTablePage[s] = static_cast<u8*>(Allocate(pageBytes));
        std::memset(m_pTablePage[s], 0xFF, pageBytes);
        std::memset(m_pdwBBList[s], 0xFF, 2 * m_dev_blocks);
    }
    m_bbmark_offset = m_page_size == 2048 ? 0 : 5;
    BadBlockMgr::Initialize();
    const u32 entries = m_page_size > 12 ? (m_page_size - 12) / 4 : 0;
    ListPageLimitCheck(*this, entries, {118, kFile});
}

void BBMgr_Skip_PalmOne::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    SkipWalk(*this, logBlk, phys, 0, kSkipSite);
}

u32 BBMgr_Skip_PalmOne::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Skip_PalmOne::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void BBMgr_Skip_PalmOne::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    if (blk == 0 && page == kTablePage) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            BuildTablePage(s);
            data[s] = m_pTablePage[s];
        }
        mode = DATA_MODE_PER_DUT;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}

int BBMgr_Skip_PalmOne::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (MapBlocks() != 0)
        result = 1;
    return result;
}

// A failure the host answers with 0 stops the job like the base check's do, rather than
// being dropped.
int BBMgr_Skip_PalmOne::MapBlocks() {
    int result = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 listed = ListedBadBlocks(i);
        u32 early = 0;
        for (u32 l = 0; l < listed && l < m_dev_blocks; ++l) {
            const u32 k = m_blk_bad_tbl[i][l].blk_num;
            if (k < kEarlyBlocks && ++early > kEarlyBadAllowed) {
                char msg[48];
                std::snprintf(msg, sizeof msg, "Too many early bad blocks on Skt%d", i);
                m_prog_api_p->EventLogPost(msg);
                if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) == 0)
                    result = 1;
            }
            m_pbyBBLow[i][l] = u8(k);
            m_pbyBBHigh[i][l] = u8(k >> 8);
        }
        const u32 count = listed < m_dev_blocks / 2 ? listed : m_dev_blocks / 2;
        for (u32 l = 0; l < count; ++l)
            m_pdwBBList[i][l] = u32(m_pbyBBLow[i][l]) + 256u * m_pbyBBHigh[i][l];
        m_dwBBCount[i] = count;
    }
    return result;
}

u32 BBMgr_Skip_PalmOne::TablePageBytes() const {
    return (m_page_size + m_spare_sz_words) * (m_dev_width_bits == 16 ? 2u : 1u);
}

void BBMgr_Skip_PalmOne::BuildTablePage(int socket) {
    u8* page = m_pTablePage[socket];
    const u32 main = m_page_size;
    std::memset(page, 0xFF, TablePageBytes());
    const u32 count = m_dwBBCount[socket];
    // The markers are held in their on-flash byte order (CE FA AD BA, AF DE FE CA: the
    // little-endian words 0xBAADFACE and 0xCAFEDEAF).
    StoreBE32(page, m_dwTableHeadMagic);
    StoreLE32(page + 4, count);
    for (u32 k = 0; k < count; ++k)
        StoreLE32(page + 8 + 4 * k, m_pdwBBList[socket][k]);
    StoreBE32(page + 8 + 4 * count, m_dwTableTailMagic);
    const u32 crc = calc_crc(page, main);
    StoreLE32(page + main + (m_bbmark_offset == 0 ? 1 : 0), crc);
}
