/*
 * Keeps a 16-bit replacement entry for every block of the device, one table per socket, and
 * programs that table into a block of its own near the device's top. Initialize must come first:
 * it allocates the buffers and reads the image's page 0. BadBlocksReadNotify then has BuildTable
 * pick each socket's table block and replacements, after which BlockNumTranslate and PageDataGet
 * read the finished tables. Table pages differ between sockets, while the other blocks' pages come
 * from the image, shifted by one page.
 */
#include "badblock/reserved/BBMgr_SamMS.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/EccGen.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_SamMS";
constexpr u32 kMarkOffset = 2;
constexpr u16 kUnreplaced = 0xFFFF;
// Bytes 8-10 of a run's spare copy carry the code of the 512 bytes before it.
constexpr u32 kCodeAt = 8;
constexpr u32 kCodeBytes = 512;

} // namespace

BB_SCHEME_FILE(BBMgr_SamMS_Register, "Samsung Windows CE style", 16, kFile, BBMgr_SamMS::Construct)

BBMgr_SamMS::BBMgr_SamMS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                         u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                         u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_stBBFI{}, m_pImagePage0(nullptr), m_pNextPage(nullptr), m_pSpareCopy(nullptr), m_dwBBFIBytes(0),
      m_dwSpareBytes(m_spare_sz_bytes) {
    m_blk_bad_max = maxBad;
}

BBMgr_SamMS::~BBMgr_SamMS() {
    ose::dbgprintf("BBMgr_SamMS: dtor\n");
    u8** held[] = {&m_pImagePage0,     &m_pNextPage,       &m_pSpareCopy,     &m_stBBFI[0].pBBFI,
                   &m_stBBFI[1].pBBFI, &m_stBBFI[2].pBBFI, &m_stBBFI[3].pBBFI};
    for (u8** p : held) {
        if (*p)
            m_prog_api_p->Free(*p);
        *p = nullptr;
    }
}

BadBlockMgr* BBMgr_SamMS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SamMS>(p, kMarkOffset);
}

u8* BBMgr_SamMS::Allocate(u32 bytes) {
    u8* p = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
    if (!p)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
    return p;
}

// What the image cannot supply reads as 0xFF, like erased flash: the tail of a short read, or the
// whole buffer when the offset does not fit in 32 bits.
void BBMgr_SamMS::ImageRead(u64 offset, u8* buffer, u32 bytes) {
    std::memset(buffer, 0xFF, bytes);
    const u32 got = offset > 0xFFFFFFFFu ? 0 : m_prog_api_p->ImageBufGet(u32(offset), &buffer, bytes);
    if (got < bytes)
        std::memset(buffer + got, 0xFF, bytes - got);
}

// Finds where the highest bytes BuildTable touches end. The last block's entry decides it unless
// that entry completes a run, whose spare copy then reaches further: with 1024 words a run, 2048
// blocks end one word into run 2, but 2047 blocks complete run 1.
u64 BBMgr_SamMS::AreaBytesNeeded() const {
    const u32 P = m_page_size, S = m_spare_sz_words;
    if (m_dev_blocks == 0 || P == 0)
        return 2;
    const u32 last = m_dev_blocks - 1;
    u64 need = 2 * (u64(Slot(last)) + 1);
    if ((u64(last) + 2) % P == 0) {
        const u64 spare = 2 * ((u64(last) + 1) / P * (P + S) + P);
        const u64 codeStart = spare >= u64(P) * m_dev_word_size ? spare - u64(P) * m_dev_word_size : 0;
        const u64 ends[] = {spare + 2 * u64(S), spare + m_dwSpareBytes, codeStart + kCodeBytes};
        for (u64 e : ends)
            need = e > need ? e : need;
    }
    return need;
}

void BBMgr_SamMS::Initialize() {
    FlashProgAPI* api = m_prog_api_p;
    const u32 B = m_page_sz_bytes;
    if (!m_pImagePage0)
        m_pImagePage0 = Allocate(B);
    if (!m_pNextPage)
        m_pNextPage = Allocate(B);
    if (!m_pSpareCopy)
        m_pSpareCopy = Allocate(m_dwSpareBytes ? m_dwSpareBytes : 1);
    ImageRead(0, m_pImagePage0, B);
    std::memcpy(m_pSpareCopy, m_pImagePage0 + m_mainarea_sz_bytes, m_dwSpareBytes);

    // Page 0 of the table block holds the image's page 0, so the table gets the remaining pages:
    // 63 x 2112 = 133056 bytes for 64 pages of 2112.
    m_dwBBFIBytes = (m_blk_sz_pages - 1) * B;
    // Every block's slot lies in the table area, and a run's spare copy with its code: a
    // device whose slots reach past the area would have them written past it.
    if (AreaBytesNeeded() > m_dwBBFIBytes)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Bad pBFFI");
    for (BBFI& t : m_stBBFI)
        if (!t.pBBFI)
            t.pBBFI = Allocate(m_dwBBFIBytes);
    BadBlockMgr::Initialize();

    // The table is the last block programmed: an image area or an image that ends before
    // it would leave every socket without its table, unseen.
    if (m_img_blocks < m_dev_blocks - m_blk_bad_max)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Image area ends before the BBFI table block");
    // A size of zero blocks passes unchecked. Otherwise the image must contain the table block
    // itself: with table block 2007 it takes 2008 blocks, and 2007 are refused.
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    if (imageBlocks > 0 && imageBlocks <= TableBlock())
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Image does not reach the BBT blocks.");
}

u8* BBMgr_SamMS::GetPointerToBlockInBBFI(u8* area, u32 blk) const {
    return area + 2 * Slot(blk);
}

void BBMgr_SamMS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logBlk == TableBlock()) {
            phys[s] = m_stBBFI[s].dwBlock;
            continue;
        }
        // A block past the device, or a socket whose table buffer does not exist yet, falls back
        // to the block's own number.
        const u16 v = logBlk < m_dev_blocks && m_stBBFI[s].pBBFI
                          ? LoadLE16(GetPointerToBlockInBBFI(m_stBBFI[s].pBBFI, logBlk))
                          : kUnreplaced;
        phys[s] = v == kUnreplaced ? logBlk : v;
    }
}

u32 BBMgr_SamMS::NumBlocksProgGet() {
    const u32 user = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < user ? m_img_blocks : user;
}

u32 BBMgr_SamMS::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

// Block T: the image's page 0, then the socket's table. Every other block a: page p the
// image's (a, p + 1), the last page the image's (a + 1, 0), read here when block a + 1 is
// past the host's window.
void BBMgr_SamMS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    const u32 B = m_page_sz_bytes, N = m_blk_sz_pages;
    if (blk == TableBlock()) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (page == 0) {
                data[s] = m_pImagePage0;
                continue;
            }
            // Table pages count from 1, so page 63 of a 64-page block just fits and page 64 would
            // run past the buffer.
            if (u64(page) * B > m_dwBBFIBytes || !m_stBBFI[s].pBBFI)
                return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Bad pBFFI");
            data[s] = m_stBBFI[s].pBBFI + (page - 1) * B;
        }
        mode = DATA_MODE_PER_DUT;
        return;
    }
    if (page + 1 < N)
        return BadBlockMgr::PageDataGet(blk, page + 1, mode, data, window);
    // The page read here goes into one buffer for all sockets, which the next such read
    // overwrites.
    if (blk + 1 == window.beg_sector + window.num_sectors) {
        ImageRead(u64(blk + 1) * N * B, m_pNextPage, B);
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pNextPage;
        return;
    }
    BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, window);
}

int BBMgr_SamMS::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    char line[64];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (BuildTable(s))
            continue;
        std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%d", HostSocket(s));
        m_prog_api_p->EventLogPost(line);
        // Only a zero return from MisCompare turns the result to 1; the remaining sockets get
        // their tables either way.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
            result = 1;
    }
    return result;
}

// The count takes the bad blocks passed over above the table block, every listed block
// of the device (those above the table a second time) and every listed candidate passed
// over.
bool BBMgr_SamMS::BuildTable(int s) {
    BBFI& t = m_stBBFI[s];
    u8* area = t.pBBFI;
    t = BBFI{0, 0, 0, area};
    std::memset(area, 0xFF, m_dwBBFIBytes);
    const s64 D = m_dev_blocks, M = m_blk_bad_max;
    const bool anyListed = ListedBadBlocks(s) != 0;
    s64 b = D - 1;
    while (b > D - M - 2 && anyListed && IsListedBad(s, u32(b))) {
        ++t.dwBadBlkCnt;
        --b;
    }
    t.dwBlock = u32(b);
    // Leaves the table at 0xFF, so the socket's other blocks keep their own numbers in
    // BlockNumTranslate.
    if (t.dwBadBlkCnt >= m_blk_bad_max)
        return false;

    t.dwNextRplBlk = u32(b - 1);
    u16 candidate = u16(t.dwNextRplBlk);
    const u32 P = m_page_size;
    for (u32 j = 0; j < m_dev_blocks; ++j) {
        u8* slot = GetPointerToBlockInBBFI(area, j);
        if (!IsListedBad(s, j)) {
            StoreLE16(slot, kUnreplaced);
        } else {
            ++t.dwBadBlkCnt;
            // Replacements go downwards from just below the table block. With only blocks 5 and
            // 2045 bad of 2048, the table sits in 2047, block 5 gets 2046, and block 2045 gets
            // 2044 after passing itself over, which brings the count to 3. The bound on the count
            // ends the search once the limit is exceeded.
            while (IsListedBad(s, candidate) && t.dwBadBlkCnt <= m_blk_bad_max) {
                --candidate;
                ++t.dwBadBlkCnt;
            }
            StoreLE16(slot, candidate);
            --candidate;
        }
        // Entry j is word j + 1 of the table because the count takes word 0; with 1024 words a
        // run, j = 1022 completes run 0.
        if ((j + 2) % P == 0)
            PlaceSpareCopy(area, (j + 1) / P);
    }
    StoreLE16(area, u16(t.dwBadBlkCnt));
    // The codes cover each completed run as it finally stands, run 0's count included.
    for (u32 run = 0; (u64(run) + 1) * P <= u64(m_dev_blocks) + 1; ++run)
        CodeRun(area, run);
    return t.dwBadBlkCnt < m_blk_bad_max;
}

void BBMgr_SamMS::PlaceSpareCopy(u8* area, u32 run) {
    // Skips the words and spare areas of the earlier runs: run 1 with 1024 and 32 words gives 1056
    // + 1024 = 2080, byte 4160.
    const u32 spareSlots = run * (m_page_size + m_spare_sz_words) + m_page_size;
    std::memcpy(area + 2 * spareSlots, m_pSpareCopy, m_dwSpareBytes);
}

// Must follow PlaceSpareCopy, whose copy would overwrite the three code bytes.
void BBMgr_SamMS::CodeRun(u8* area, u32 run) {
    u8* copy = area + 2 * (run * (m_page_size + m_spare_sz_words) + m_page_size);
    // The code covers 512 bytes starting one main area before the copy and comes back in the
    // shared ecc_gen, so it is taken out before the next run is coded.
    make_ecc_512(copy - m_mainarea_sz_bytes);
    for (u32 k = 0; k < 3; ++k)
        copy[kCodeAt + k] = ecc_gen[k];
}
