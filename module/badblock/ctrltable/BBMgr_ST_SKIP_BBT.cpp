/*
 * Reads bad-block tables from the top blocks at power-up and prepares new ones for programming.
 * BB_TableQueryPage names eight pages, BB_TableAnalyzeResult gathers their contents into
 * m_pBadBlockMap, and BB_GetBadBlockInfo hands that map over when no active socket is without a
 * table. BadBlocksReadNotify later works from the bad-block lists: it lays out each socket's table
 * page, picks the physical blocks for both tables and looks for image blocks that collide with
 * them. BlockNumTranslate and PageDataGet look up these results, so Initialize and
 * BadBlocksReadNotify must have run before them.
 */
#include "BBMgr_ST_SKIP_BBT.h"

#include "Bch18Page.h"
#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_ST_SKIP_BBT.cpp";
const u8 kMainSig[4] = {0x42, 0x62, 0x74, 0x30};   // "Bbt0"
const u8 kMirrorSig[4] = {0x31, 0x74, 0x62, 0x42}; // "1tbB"
const char kLoaderText[] = "    STMicroelectronics U-Boot (stm24_0120)";
constexpr u32 kTextAt = 16;
constexpr u32 kSignatureBytes = 2112; // two data halves, each with its parity
} // namespace

BB_SCHEME_FILE(BBMgr_ST_SKIP_BBT_Register, "ST Skip Bad Blocks", 285, kFile, BBMgr_ST_SKIP_BBT::Construct)

BBMgr_ST_SKIP_BBT::BBMgr_ST_SKIP_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                     u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                     u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                     u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pReadPage{}, m_pBadBlockMap(nullptr), m_FoundTableInDevice{}, m_bBBT_mirror_sig(nullptr),
      m_bBBT_main_sig(nullptr), m_pTablePage{}, m_location_mirror{}, m_location_main{}, m_dwMirrorLogBlock(0),
      m_dwMainLogBlock(0), m_szMsg{} {
    ose::dbgprintf("BBMgr_ST_SKIP_BBT: ctor\n");
}

BBMgr_ST_SKIP_BBT::~BBMgr_ST_SKIP_BBT() {
    ose::dbgprintf("BBMgr_ST_SKIP_BBT: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pTablePage[s])
            m_prog_api_p->Free(m_pTablePage[s]);
        if (m_pReadPage[s])
            m_prog_api_p->Free(m_pReadPage[s]);
        m_pTablePage[s] = m_pReadPage[s] = nullptr;
    }
    for (u8** p : {&m_bBBT_main_sig, &m_bBBT_mirror_sig, &m_pBadBlockMap}) {
        if (*p)
            m_prog_api_p->Free(*p);
        *p = nullptr;
    }
}

BadBlockMgr* BBMgr_ST_SKIP_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_ST_SKIP_BBT>(p);
}

// The caller owns the page and frees it through the same API. The line argument makes the error
// report point at the caller, and on a null return the exception has already been raised.
u8* BBMgr_ST_SKIP_BBT::TakePage(u16 line) {
    u8* page = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
    if (!page) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, "Malloc is not successful.");
        return nullptr;
    }
    std::memset(page, 0xFF, m_page_sz_bytes);
    return page;
}

// The boot loader checks these pages byte for byte, the four upper bits of both parity
// fields' last bytes included, which its own encoder leaves set this way.
void BBMgr_ST_SKIP_BBT::BuildSignature(u8* page, bool main) const {
    std::memset(page, 0xFF, m_page_sz_bytes);
    // A page too short for both halves and their parity stays entirely 0xFF.
    if (m_page_sz_bytes < kSignatureBytes)
        return;
    std::memcpy(page, main ? kMainSig : kMirrorSig, 4);
    // Byte 5 keeps the 0xFF of the fill; BB_TableAnalyzeResult compares it together with this 0x01
    // and the four signature bytes.
    page[4] = 0x01;
    std::memset(page + 8, 0x10, 8);
    std::memcpy(page + kTextAt, kLoaderText, sizeof kLoaderText); // its terminating zero at 58
    u8 parity[Bch18Page::kParityBytes];
    // The parity covers bytes 0 to 1023, so everything in the first half has to be written before
    // this call.
    Ecc_bch_1kIn_Out32Byte(page, parity);
    std::memcpy(page + 1024, parity, sizeof parity);
    // The second data half, bytes 1056 to 2079, is left at 0xFF, so its parity is computed from a
    // separate buffer with the same content.
    u8 ones[Bch18Page::kPieceBytes];
    std::memset(ones, 0xFF, sizeof ones);
    Ecc_bch_1kIn_Out32Byte(ones, parity);
    std::memcpy(page + 2080, parity, sizeof parity);
    // Has to follow both parity copies, which would overwrite these bits. A computed byte of 0xA7
    // at 1055 becomes 0x57 on the main page and 0x07 on the mirror page.
    page[1055] = u8((page[1055] & 0x0F) | (main ? 0x50 : 0x00));
    page[2111] = u8((page[2111] & 0x0F) | 0x30);
}

void BBMgr_ST_SKIP_BBT::Initialize() {
    BadBlockMgr::Initialize();
    ose::dbgprintf("BBMgr_ST_SKIP_BBT: Initialize\n");
    // The swap works in place, so swapping the same pages again on a repeated Initialize would
    // undo it.
    const bool built = m_bBBT_main_sig != nullptr;
    if (!m_bBBT_main_sig && (m_bBBT_main_sig = TakePage(__LINE__)) != nullptr)
        BuildSignature(m_bBBT_main_sig, true);
    if (!m_bBBT_mirror_sig && (m_bBBT_mirror_sig = TakePage(__LINE__)) != nullptr)
        BuildSignature(m_bBBT_mirror_sig, false);
    if (!built && m_dev_word_size == 2) {
        BBMgr_SwapEndian(m_bBBT_main_sig, 0, nullptr, 0);
        BBMgr_SwapEndian(m_bBBT_mirror_sig, 0, nullptr, 0);
    }
    // One byte per block; bit s is set when the table of socket s lists the block as bad.
    if (!m_pBadBlockMap) {
        m_pBadBlockMap = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
        if (!m_pBadBlockMap)
            return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                                "Malloc is not successful.");
        std::memset(m_pBadBlockMap, 0, m_dev_blocks);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pTablePage[s])
            m_pTablePage[s] = TakePage(__LINE__);
        if (!m_pReadPage[s])
            m_pReadPage[s] = TakePage(__LINE__);
        m_FoundTableInDevice[s] = 0;
    }
    // These are logical numbers, not positions. With 2048 blocks and m_blk_bad_max at 40, the
    // mirror is logical block 2008 and the main table 2009, just past data blocks 0 to 2007.
    // MapBlocks decides per socket which physical blocks they stand for.
    m_dwMirrorLogBlock = m_dev_blocks - m_blk_bad_max;
    m_dwMainLogBlock = m_dwMirrorLogBlock + 1;
    // The tables are generated here and not taken from the image, so both blocks are selected
    // explicitly.
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwMirrorLogBlock, true);
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwMainLogBlock, true);
    m_prog_api_p->SectorSelectCommit();
}

int BBMgr_ST_SKIP_BBT::BB_InitialHandleBBMark() {
    // Results of an earlier scan must go, because BB_TableAnalyzeResult skips sockets already
    // marked as found and ORs table bits into the map.
    std::memset(m_FoundTableInDevice, 0, sizeof m_FoundTableInDevice);
    if (m_pBadBlockMap)
        std::memset(m_pBadBlockMap, 0, m_dev_blocks);
    return 1;
}

int BBMgr_ST_SKIP_BBT::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || i >= 8)
        return 0;
    // Goes down the last four blocks, with the table page for even i and the signature page for
    // odd i. With 2048 blocks, i = 0 is page 0 of block 2047 and i = 5 is the last page of block
    // 2045.
    blk = int(m_dev_blocks - u32(i) / 2 - 1);
    page = i % 2 == 0 ? 0 : int(m_blk_sz_pages - 1);
    return 1;
}

// Expects the pages in ascending order of i: index 0 clears the old results, and each signature
// page judges the table page read just before it. Table bits are entered provisionally and
// withdrawn if the signature does not match. Once a socket has its table its remaining pages are
// ignored, so the highest block with a main signature wins.
int BBMgr_ST_SKIP_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    if (i == 0)
        BB_InitialHandleBBMark();
    if (i < 0 || i >= 8 || !data || !m_pBadBlockMap)
        return 1;
    if (m_dev_width_bits != 8 && m_dev_width_bits != 16) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Flexmemcpy Error\n");
        return 1;
    }
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || !data[s] || m_FoundTableInDevice[s] || !m_pReadPage[s])
            continue;
        u8* page = m_pReadPage[s];
        // Any byte the copy leaves untouched then reads as four good blocks.
        std::memset(page, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(data[s]), 0, 0);
        if (i % 2 == 0) {
            // Each byte covers four blocks, lowest bits first, and a block is bad only when both
            // its bits are zero. If byte 2 is 0xF3, bits 2 and 3 are clear, so k is 1 and the bad
            // block is 4 * 2 + 1 = 9.
            for (u32 j = 0; j < m_dev_blocks / 4 && j < m_page_sz_bytes; ++j) {
                if (page[j] == 0xFF)
                    continue;
                for (u32 k = 0; k < 4; ++k)
                    if ((page[j] & (3u << (2 * k))) == 0)
                        m_pBadBlockMap[4 * j + k] = u8(m_pBadBlockMap[4 * j + k] | (1u << s));
            }
            continue;
        }
        // Only the main signature counts. A mirror page starts with 0x31, so the table read from
        // its block is dropped again.
        const u8 want[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
        if (std::memcmp(page, want, sizeof want) == 0) {
            m_FoundTableInDevice[s] = 1;
            continue;
        }
        // No main signature: the table page read before it is not this socket's table.
        for (u32 b = 0; b < m_dev_blocks; ++b)
            m_pBadBlockMap[b] = u8(m_pBadBlockMap[b] & ~(1u << s));
    }
    return 1;
}

// Returns 1 with map filled only if no active socket lacks a table; otherwise it returns 0 and
// leaves map untouched.
int BBMgr_ST_SKIP_BBT::BB_GetBadBlockInfo(u8* map) {
    const u16 active = ::ActiveDUTMaskGet();
    u8 withTable = 0, fresh = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s))) {
            ose::dbgprintf("Socket %d is not active !\n", int(4 - s));
            continue;
        }
        if (m_FoundTableInDevice[s]) {
            withTable = u8(withTable | (1u << s));
            ose::dbgprintf("m_FoundTableInDevice[%d] == true -- Dut#%d has the signature, it's Re-PROGRAM.\n",
                           s, int(4 - s));
        } else {
            fresh = u8(fresh | (1u << s));
            ose::dbgprintf(
                "m_FoundTableInDevice[%d] == false -- Dut#%d doesn't have the signature, it's NEW.\n", s,
                int(4 - s));
        }
    }
    if (!fresh) {
        if (!map || !m_pBadBlockMap)
            return 0;
        std::memcpy(map, m_pBadBlockMap, m_dev_blocks);
        return 1;
    }
    // With sockets 0 and 1 active and a table only in socket 0, withTable is 1 and fresh is 2.
    // MisCompare gets the mask of the sockets that do have a table.
    if (withTable) {
        ose::dbgprintf("The devices are mixed.\n");
        std::snprintf(m_szMsg, sizeof m_szMsg, "BYTE %d will to disable re-program ones\n", int(withTable));
        m_prog_api_p->EventLogPost(m_szMsg);
        if (m_prog_api_p->MisCompare(AlgorithmTypes::PROGRAM, withTable, 0, 1) == 0)
            ose::dbgprintf("Exception\n ");
    }
    return 0;
}

int BBMgr_ST_SKIP_BBT::BadBlocksReadNotify() {
    ose::dbgprintf("BBMgr_ST_SKIP_BBT: BadBlocksReadNotify\n");
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    int stop = 0;
    // Both tables have to fit in the last four blocks, the range BB_TableQueryPage covers, so a
    // third bad block there is one too many. With 2048 blocks that range is 2044 to 2047.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 top = 0;
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            if (b + 4 < m_dev_blocks || b >= m_dev_blocks || ++top < 3)
                continue;
            std::snprintf(m_szMsg, sizeof m_szMsg,
                          "Can't find the block for bad block table in the last 4 blocks on SKT %d. \n",
                          int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(m_szMsg);
            // The outer loop carries on after a stop, so the remaining sockets are checked and
            // reported as well.
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
                stop = 1;
            break;
        }
    }
    if (stop)
        return 1;
    // CheckDataOverlap compares against the locations MapBlocks sets, so this order is fixed.
    MapBlocks();
    CheckDataOverlap();
    return 0;
}

void BBMgr_ST_SKIP_BBT::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* page = m_pTablePage[s];
        const u32 listed = ListedBadBlocks(s);
        if (page) {
            std::memset(page, 0xFF, m_page_sz_bytes);
            for (u32 e = 0; e < listed; ++e) {
                // Clears both bits of block b, the form BB_TableAnalyzeResult reads back: block 9
                // turns byte 2 from 0xFF into 0xF3.
                const u32 b = m_blk_bad_tbl[s][e].blk_num;
                // The table stays inside the first data piece, which the layout keeps in place.
                if (b / 4 < Bch18Page::kPieceBytes)
                    page[b / 4] = u8(page[b / 4] & ~(3u << (2 * (b % 4))));
            }
            // One 1024-byte piece per 1024 main-area words, as the boot loader lays it out.
            Bch18Page::CalculateECC(page, m_page_size, m_page_sz_bytes);
            // The swap comes after the ECC, which is computed over the unswapped bytes. Since the
            // page is refilled on each call, it is never swapped twice.
            if (m_dev_word_size == 2)
                BBMgr_SwapEndian(page, 0, nullptr, 0);
        }
        m_location_main[s] = m_dev_blocks - 1;
        m_location_mirror[s] = m_dev_blocks - 2;
        u32 e = listed;
        // Only the last remaining entry is compared, so this relies on the list ascending by block
        // number. The mirror moves along to stay directly below the main table. With 2048 blocks
        // and both 2046 and 2047 bad, the main table ends on 2045 and the mirror on 2044.
        while (e > 0 && m_blk_bad_tbl[s][e - 1].blk_num == m_location_main[s]) {
            --m_location_main[s];
            --m_location_mirror[s];
            --e;
        }
        ose::dbgprintf("Find mainBBT == true,m_location_main:%d\n", int(m_location_main[s]));
        // The mirror then passes over bad blocks of its own: if only 2046 is bad, the main table
        // stays on 2047 and the mirror goes to 2045.
        while (e > 0 && m_blk_bad_tbl[s][e - 1].blk_num == m_location_mirror[s]) {
            --m_location_mirror[s];
            --e;
        }
        ose::dbgprintf("Find mirrorBBT == true,m_location_mirror:%d\n", int(m_location_mirror[s]));
    }
}

// An image block placed on a table block would have two blocks' pages programmed into one.
void BBMgr_ST_SKIP_BBT::CheckDataOverlap() {
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)))
            continue;
        // The bound is the number of logical blocks below the two table blocks. The scan ends at
        // the first one whose physical block reaches the mirror, so a socket gets at most one
        // message.
        for (u32 k = 0; k < m_dwMirrorLogBlock; ++k) {
            const u32 phys = SkipWalkSocket(*this, s, k, 0);
            if (phys < m_location_mirror[s])
                continue;
            if (phys == m_location_mirror[s] || phys == m_location_main[s]) {
                std::snprintf(m_szMsg, sizeof m_szMsg, "Data block %d overlaps BBT block %d on SKT %d \n",
                              int(k), int(phys), int(SocketNumChange(u32(s) + 1)));
                m_prog_api_p->EventLogPost(m_szMsg);
                m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            }
            break;
        }
    }
}

u32 BBMgr_ST_SKIP_BBT::NumBlocksProgGet() {
    // The 2 stands for the table blocks. With 2048 blocks and 40 allowed bad the cap is 2010,
    // which is logical blocks 0 to 2009 with mirror and main as the last two.
    const u32 area = m_dev_blocks - m_blk_bad_max + 2;
    return m_img_blocks < area ? m_img_blocks : area;
}

// Fills blk with each socket's physical main table block and returns its logical number.
// GetNumBlocksPreProg announces a single block, so the index is not needed.
int BBMgr_ST_SKIP_BBT::GetPreProgBlock(u32 i, u32* blk) {
    (void)i;
    BlockNumTranslate(m_dwMainLogBlock, blk, 0);
    std::snprintf(m_szMsg, sizeof m_szMsg, "PreProgram (BB-table) Block # %d ", int(m_dev_blocks - 1));
    m_prog_api_p->EventLogPost(m_szMsg);
    return int(m_dwMainLogBlock);
}

// The two table numbers resolve to the locations set by MapBlocks; any other block takes the skip
// walk from block 0, whatever startBlk says.
void BBMgr_ST_SKIP_BBT::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    (void)startBlk;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logBlk == m_dwMainLogBlock)
            phys[s] = m_location_main[s];
        else if (logBlk == m_dwMirrorLogBlock)
            phys[s] = m_location_mirror[s];
        else
            phys[s] = SkipWalkSocket(*this, s, logBlk, 0);
    }
}

void BBMgr_ST_SKIP_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    // The base result stands for data blocks. For the table blocks mode and data are replaced,
    // while window stays as the base left it.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const bool main = blk == m_dwMainLogBlock;
    if (!main && blk != m_dwMirrorLogBlock)
        return;
    if (page == 0) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pTablePage[s];
    } else if (page == m_blk_sz_pages - 1) {
        // The signature does not depend on the socket, so all pointers name the same page.
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = main ? m_bBBT_main_sig : m_bBBT_mirror_sig;
    } else {
        // Pages between table and signature have no content of their own; clearing data[0] keeps
        // the base's pointer from being passed on.
        mode = DATA_MODE_SHARED;
        data[0] = nullptr;
    }
}
