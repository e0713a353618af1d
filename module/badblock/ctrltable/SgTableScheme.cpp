/*
 * Builds both copies of the bad-block table in work-space pages and serves them as program data
 * for the last two logical blocks. A derived scheme takes the maps and the work space first; after
 * a scan it fills the maps, places the table blocks, checks for overlap and calls BuildPages.
 * PageDataGet then hands out the pages, while BlockNumTranslate sends the two logical blocks to
 * each socket's own good blocks. Without work space m_pWorkSpace is null, and the page steps do
 * nothing or fall back to the base class.
 */
#include "SgTableScheme.h"

#include "Bch18Page.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/BlockMap.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr u32 kMainWords = 2048;
const u8 kSignature[4] = {0x42, 0x42, 0x54, 0x00};
constexpr u32 kEccChunks = 8;

void PutLe32(u8* at, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        at[i] = u8(v >> (8 * i));
}
} // namespace

// The byte sizes build on one another in the order the members are declared: 2048 main and 64
// spare words of one byte make a page of 2112 bytes, and 64 such pages a block of 135168.
SgTableScheme::SgTableScheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset, const SgTableLayout& layout, const char* file)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwMainBytes(m_page_size * m_dev_word_size), m_dwSpareBytes(m_spare_sz_words * m_dev_word_size),
      m_dwPageBytes(m_dwMainBytes + m_dwSpareBytes),
      m_dwBlockBytes(m_dwPageBytes * m_blk_sz_pages), m_szMsg{}, m_dwBlockMap{}, m_dwTempBlock{},
      m_pWorkSpace(nullptr), m_dwHardwareECC(0), m_layout(layout), m_file(file), m_dwWorkSpaceSize(0) {
    // The controller reads its marks at offset 48 of the spare area.
    const bool supported = m_page_size == kMainWords && (!layout.x8Only || m_dev_word_size == 1) &&
                           (layout.maxBlocks == 0 || m_dev_blocks <= layout.maxBlocks);
    if (!supported) {
        Refuse(ALG_ERR_CONFIG_E, __LINE__, "Not supported NAND GEOMETRY ");
        return;
    }
    m_bbmark_offset = 48;
}

SgTableScheme::~SgTableScheme() {
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
}

void SgTableScheme::Refuse(u32 code, u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(code, line, m_file, text);
}

void SgTableScheme::TakeMaps(u16 line, const char* missingText) {
    // Maps already taken keep their contents. After a refusal, those taken so far stay until the
    // destructor releases them.
    for (u32*& map : m_dwBlockMap) {
        if (map)
            continue;
        map = static_cast<u32*>(m_prog_api_p->Malloc(m_dev_blocks * 4));
        if (!map)
            return Refuse(missingText ? ALG_ERR_NO_MEMORY_E : ALG_ERR_CONFIG_E, line,
                          missingText ? missingText : "Malloc is not successful.");
        BlockMap::Clear(map, m_dev_blocks);
    }
}

void SgTableScheme::SelectTableBlocks() {
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 1, true);
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 2, true);
}

void SgTableScheme::TakeWorkSpace(u16 line, const char* prefix) {
    u8* space = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&space);
    // Four pages for each of four sockets: at 2112 bytes a page the tables need 33792 bytes.
    if (!space || size < kWorkPages * m_dwPageBytes) {
        m_pWorkSpace = nullptr;
        m_dwWorkSpaceSize = 0;
        char text[sizeof m_szMsg + 64];
        std::snprintf(text, sizeof text, "%sWork Space not large enough, check Database !!!", prefix);
        return Refuse(ALG_ERR_NO_MEMORY_E, line, text);
    }
    m_pWorkSpace = space;
    m_dwWorkSpaceSize = size;
}

void SgTableScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    ResetPages();
}

void SgTableScheme::ResetPages() {
    if (!m_pWorkSpace)
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 k = 0; k < 4; ++k) {
            u8* page = WorkPage(s, k);
            // All ones mean every block good in the table pages, and BuildTable just clears bits
            // from there. Even k are the header pages.
            std::memset(page, 0xFF, m_dwPageBytes);
            if (k % 2 == 0)
                std::memset(page, 0x00, m_layout.zeroHeaderBytes);
        }
}

u32 SgTableScheme::TopGoodBlock(int s, u32 rank) const {
    // Down from the top: every listed block between the cursor and the one above it
    // pushes the cursor further down, until none does.
    const u32 listed = ListedBadBlocks(s);
    // With 1024 blocks, rank 0 and blocks 1023 and 1022 listed, the first pass counts 1023 and
    // moves to 1022, the second counts 1022 and moves to 1021, and the third counts nothing, so
    // 1021 is the result. Each bad block must be listed once, as a duplicate would push the cursor
    // twice.
    u32 cursor = m_dev_blocks - 1 - rank, top = m_dev_blocks - 1, passed;
    do {
        passed = 0;
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            if (b >= cursor && b <= top)
                ++passed;
        }
        // Set before the cursor moves, so that the next pass counts just the blocks newly covered
        // and none a second time.
        top = cursor - 1;
        // If the good blocks run out, the unsigned cursor wraps to a huge value, and the range
        // test below ends the loop.
        cursor -= passed;
    } while (passed > 0 && cursor < m_dev_blocks);
    return cursor;
}

void SgTableScheme::PlaceTableBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s])
            continue;
        m_dwBlockMap[s][m_dev_blocks - 1] = TopGoodBlock(s, 0);
        m_dwBlockMap[s][m_dev_blocks - 2] = TopGoodBlock(s, 1);
    }
}

void SgTableScheme::CheckDataOverlap() {
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32* map = m_dwBlockMap[s];
        if (!map || !(active & (1u << s)))
            continue;
        // PlaceTableBlocks wrote these two entries, so it has to run before this check.
        const u32 bbt0 = map[m_dev_blocks - 1], bbt1 = map[m_dev_blocks - 2];
        // The bound leaves out the last two logical blocks, which would match themselves. One hit
        // fails the socket, so the search ends there.
        for (u32 k = 0; k + 2 < m_dev_blocks; ++k) {
            if (!IsDataBlock(k) || (map[k] != bbt0 && map[k] != bbt1))
                continue;
            std::snprintf(m_szMsg, sizeof m_szMsg, "Data block %d overlaps BBT block %d on SKT %d \n", int(k),
                          int(map[k]), int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(m_szMsg);
            m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            break;
        }
    }
}

void SgTableScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

void SgTableScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    const bool tableBlock = blk == m_dev_blocks - 1 || blk == m_dev_blocks - 2;
    if (!tableBlock || page >= m_layout.copyPages || !m_pWorkSpace)
        return BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u32 copy = blk == m_dev_blocks - 1 ? 0 : 1;
    // The sockets have different bad blocks, so each gets its own page. Header and table
    // alternate: with four copy pages, page 2 of the second-highest block is work page 2 and page
    // 3 is work page 3.
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = WorkPage(s, 2 * copy + page % 2);
}

void SgTableScheme::BuildPages() {
    if (!m_pWorkSpace)
        return;
    // BuildTable can clear bits but not set them, so without this reset the bad blocks of the
    // previous scan would stay marked.
    ResetPages();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BuildHeader(s, 0, WorkPage(s, 0));
        BuildHeader(s, 1, WorkPage(s, 2));
        BuildTable(s, WorkPage(s, 1));
        BuildTable(s, WorkPage(s, 3));
        for (u32 k = 0; k < 4; ++k) {
            // The codes come last because they are computed from the finished page.
            if (m_layout.code == SG_CODE_BCH18)
                Bch18Page::GenEccReConstruct(WorkPage(s, k), m_dwPageBytes);
            else if (m_dwHardwareECC == 0)
                AddEccWords(WorkPage(s, k));
        }
    }
}

void SgTableScheme::BuildHeader(int s, u32 copy, u8* page) const {
    std::memcpy(page, kSignature, sizeof kSignature);
    // The fields are written byte by byte, low byte first, whatever the host's byte order: a
    // length of 1024 becomes 00 04 00 00.
    PutLe32(page + 4, 0);
    PutLe32(page + 8, copy);
    PutLe32(page + 12, m_layout.lengthFromBlocks ? m_dev_blocks * 2 / 8 : 512);
    PutLe32(page + 16, ListedBadBlocks(s));
}

void SgTableScheme::BuildTable(int s, u8* page) const {
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        // Block 1030 is byte 257, position 2: bits 4 and 5 are cleared, and 0xFF becomes 0xCF.
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        // The page holds four blocks a byte; nothing beyond it is written.
        if (b / 4 < m_dwPageBytes)
            page[b / 4] = u8(page[b / 4] & ~(3u << (2 * (b % 4))));
    }
}

void SgTableScheme::AddEccWords(u8* page) const {
    for (u32 c = 0; c < kEccChunks; ++c) {
        // With 2048 main bytes, chunk 3 covers bytes 768 to 1023 and its word goes to spare bytes
        // 6 and 7, low byte first.
        const u16 word = NAND_m_Ecc1Calculate(page + c * m_dwMainBytes / kEccChunks);
        page[m_dwMainBytes + 2 * c] = u8(word);
        page[m_dwMainBytes + 2 * c + 1] = u8(word >> 8);
    }
}
