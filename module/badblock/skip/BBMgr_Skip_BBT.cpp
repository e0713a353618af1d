/*
 * Gives each socket its own logical-to-physical block table and puts it in place of the image's
 * block 0. Initialize sizes the table, trims the program selection and allocates two buffers a
 * socket; BadBlocksReadNotify then fills the tables by walking the skip placement, and PageDataGet
 * cuts them into big-endian pages when block 0 is asked for. That order matters, because until the
 * notify runs the tables hold only 0xFFFF. All other blocks go through the base page path.
 */
#include "badblock/skip/BBMgr_Skip_BBT.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_BBT";
const char kEndParam[] = "Special partition end block";

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_BBT_Register, "Skip BBT", 247, kFile, BBMgr_Skip_BBT::Construct)

BBMgr_Skip_BBT::BBMgr_Skip_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_wSpecialPartEnd(devBlocks), m_pwBlockTable{}, m_pBBPage{}, m_dwTableEntries(0) {}

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pwBlockTable[s])
            m_prog_api_p->Free(m_pwBlockTable[s]);
        if (m_pBBPage[s])
            m_prog_api_p->Free(m_pBBPage[s]);
        m_pwBlockTable[s] = nullptr;
        m_pBBPage[s] = nullptr;
    }
    ose::dbgprintf("BBMgr_Skip: dtor\n");
}

BadBlockMgr* BBMgr_Skip_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_BBT>(p);
}

void* BBMgr_Skip_BBT::Allocate(u32 bytes) {
    void* p = m_prog_api_p->Malloc(bytes);
    if (!p) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 76, kFile, "Malloc is not successful.");
        return nullptr;
    }
    // All ones is the erased state of NAND flash, so entries never filled in read as blank.
    std::memset(p, 0xFF, bytes);
    return p;
}

// Block 0 is selected whatever the host had: it carries the table.
void BBMgr_Skip_BBT::Initialize() {
    BadBlockMgr::Initialize();
    m_dwTableEntries = m_dev_blocks - m_blk_bad_max;
    // Without the parameter the end is the device size, so the loop below deselects nothing; with
    // 1024 blocks and an end of 1000, blocks 1000 to 1023 are dropped.
    u32 end = m_dev_blocks;
    if (!m_prog_api_p->SFValueGet(kEndParam, &end))
        end = m_dev_blocks;
    m_wSpecialPartEnd = end;
    for (u32 b = m_wSpecialPartEnd; b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    // Must follow the loop: an end of 0 would otherwise leave block 0 deselected too.
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, 0, true);
    m_prog_api_p->SectorSelectCommit();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Two bytes an entry, plus one extra entry that is never filled and stays 0xFFFF. A
        // repeated call keeps the buffers it already has.
        if (!m_pwBlockTable[s])
            m_pwBlockTable[s] = static_cast<u16*>(Allocate(2 * m_dwTableEntries + 2));
        if (!m_pBBPage[s])
            m_pBBPage[s] = static_cast<u8*>(Allocate(m_full_page_sz_bytes + 100));
    }
}

u32 BBMgr_Skip_BBT::NumBlocksProgGet() {
    // A larger image is cut to the table's length, so each programmed logical block has an entry:
    // 1024 blocks with 20 allowed bad give at most 1004.
    return m_img_blocks < m_dwTableEntries ? m_img_blocks : m_dwTableEntries;
}

u32 BBMgr_Skip_BBT::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

// Page p holds entries pH .. pH + H - 1 of the first W - L (H entries a main area, L the
// socket's listed bad blocks): the socket's last L logical blocks have no good block to go
// to, and counting them off only in the last page would wrap when L exceeds what that page
// holds.
void BBMgr_Skip_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk != 0) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    const u32 perPage = m_mainarea_sz_bytes / 2;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* out = m_pBBPage[s];
        std::memset(out, 0xFF, m_full_page_sz_bytes);
        const u32 listed = ListedBadBlocks(s);
        const u32 kept = listed < m_dwTableEntries ? m_dwTableEntries - listed : 0;
        // With 1004 entries, 3 listed bad blocks and 256 entries a page, page 3 starts at 768 and
        // stops after entry 1000; page 4 stays all ones.
        const u64 first = u64(page) * perPage;
        for (u64 e = first; e < kept && e < first + perPage; ++e)
            StoreBE16(out + 2 * (e - first), m_pwBlockTable[s][e]);
        // The caller gets the member buffer itself, which the next block 0 request overwrites.
        data[s] = out;
    }
    mode = DATA_MODE_PER_DUT;
}

int BBMgr_Skip_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 i = 0; i < m_dwTableEntries; ++i)
            m_pwBlockTable[s][i] = u16(SkipWalkSocket(*this, s, i, 0));
    return result;
}
