/*
 * Builds a bad-block table and a replacement map for each socket and supplies them as five logical
 * blocks of their own. Initialize checks the geometry and allocates the buffers;
 * BadBlocksReadNotify then turns the bad-block list into both tables and records a replacement
 * beside each listed user block. BlockNumTranslate reads those replacements, while PageDataGet
 * hands out the table pages with codes and markers added. Translation of bad blocks and the table
 * pages therefore depend on a successful BadBlocksReadNotify.
 */
#include "badblock/reserved/BBMgr_Motorola_NAND.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/shared/ErrorSite.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Motorola_NAND";
constexpr u32 kTables = 5;
// The descriptor has 64 codes with the end code at index 63, so a mark offset may be 0 to 62.
constexpr u32 kMarkCodes = 64, kMarkEnd = 63;
constexpr u32 kCodeSpareAt = 40;
constexpr u32 kChunk = 512;
// At two bytes a block, 8192 entries take 16384 bytes: 32 pages of 512 bytes or 8 of 2048.
constexpr u32 kMaxBlocks = 8192;

// A size of zero is raised to one byte, so a null result can be treated as a failed allocation.
u8* HeapBytes(u32 bytes) {
    return static_cast<u8*>(ose::heap_alloc(bytes ? bytes : 1));
}

} // namespace

// All five markers have four characters, so the length of this one serves for every marker; the
// terminating zero is not written to the page.
const char BBMgr_Motorola_NAND::BBM1_MARKER[5] = "m1Bb";
const char BBMgr_Motorola_NAND::BBM0_MARKER[5] = "bB0m";
const char BBMgr_Motorola_NAND::BBT1_MARKER[5] = "t1Bb";
const char BBMgr_Motorola_NAND::BBT0_MARKER[5] = "bB0t";
const char BBMgr_Motorola_NAND::NFI_MARKER[5] = "fN0i";

BB_SCHEME_FILE(BBMgr_Motorola_NAND_Register, "Motorola NAND", 174, kFile, BBMgr_Motorola_NAND::Construct)

BBMgr_Motorola_NAND::BBMgr_Motorola_NAND(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                         u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                         u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pBlankPage(nullptr), m_dwBBTPages(0), m_usMarkerLen(u16(std::strlen(BBM1_MARKER))),
      m_dwLastMainBlk(devBlocks - maxBad - 1), m_pTableBuf{}, m_pwSpecialBBmark(nullptr) {}

// The page buffers came from ose::heap_alloc and go back through ose::heap_free; the descriptor
// was allocated through the engine's interface and is released that way.
BBMgr_Motorola_NAND::~BBMgr_Motorola_NAND() {
    if (m_pBlankPage)
        ose::heap_free(m_pBlankPage);
    m_pBlankPage = nullptr;
    for (auto& bufs : m_pTableBuf)
        for (u8*& b : bufs) {
            if (b)
                ose::heap_free(b);
            b = nullptr;
        }
    // The descriptor is host memory the engine reads until the scheme goes.
    if (m_pwSpecialBBmark)
        MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_Motorola_NAND::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Motorola_NAND>(p);
}

// The map needs two bytes a block. With 4096 blocks and 2048-byte pages q is 4, and the added page
// makes 5; the extra page also covers a remainder the division drops, as 1000 blocks give q = 0
// and one page. With 512-byte pages on an 8-bit bus q is 16 and nothing is added.
u32 BBMgr_Motorola_NAND::BbmPages() const {
    const u32 q = m_mainarea_sz_bytes ? 2 * m_dev_blocks / m_mainarea_sz_bytes : 0;
    return q + (q < 1024 && m_page_size > 512 ? 1 : 0);
}

void BBMgr_Motorola_NAND::Initialize() {
    FlashProgAPI* api = m_prog_api_p;
    BadBlockMgr::Initialize();
    const u32 MB = m_mainarea_sz_bytes, B = m_page_sz_bytes;
    // Four blocks fit in a byte, so a page covers 4 x MB blocks and the count is rounded up: 4096
    // blocks on 2048-byte pages give (4096 + 8191) / 8192 = 1.
    m_dwBBTPages = MB ? (m_dev_blocks + 4 * MB - 1) / (4 * MB) : 0;
    if (!m_pBlankPage) {
        m_pBlankPage = HeapBytes(B);
        if (!m_pBlankPage)
            return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                       "Unable to allocate Blank Page memory");
    }
    std::memset(m_pBlankPage, 0xFF, B);
    // Buffers from an earlier Initialize are kept; their contents are set by MapTableGenerate, not
    // here.
    for (auto& bufs : m_pTableBuf) {
        if (!bufs[BBM_BUF]) {
            bufs[BBM_BUF] = HeapBytes(BbmPages() * B);
            if (!bufs[BBM_BUF])
                return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                           "Unable to allocate BBM table memory");
        }
        if (!bufs[BBT_BUF]) {
            bufs[BBT_BUF] = HeapBytes(m_dwBBTPages * B);
            if (!bufs[BBT_BUF])
                return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                           "Unable to allocate BBT table memory");
        }
    }
    // Together with the next test this admits only an image area of exactly the device's block
    // count.
    if (m_img_blocks > m_dev_blocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Image blks exceed device blks");
    // Logical blocks from the first above the tables up to the programmed count would have
    // no translation.
    if (m_img_blocks < m_dev_blocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Image area ends before the table blocks");
    // The codes from spare byte 40 and the marker at the page's end must not meet or run
    // past it; a 16-bit page codes its chunks in pairs.
    const u32 chunks = MB / kChunk;
    // A 2048-byte page has 4 chunks and needs 40 + 12 + 4 = 56 spare bytes, so 64 are enough.
    // Pages below 512 bytes skip the test because CodePage leaves them uncoded.
    if (MB >= kChunk && (m_spare_sz_bytes < kCodeSpareAt + 3 * chunks + m_usMarkerLen ||
                         (m_dev_width_bits == 16 && chunks % 2)))
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Spare area too small for the table ECC and marker");
    if (!m_pwSpecialBBmark)
        BuildDescriptor();
    // The host's windows end with the image: tables beyond it would never be handed out.
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    // A size of 0 blocks is let through. Otherwise, with 4096 blocks and m_blk_bad_max = 80, the
    // image must reach at least 4016 blocks, the number NumBlocksProgGet returns.
    if (imageBlocks > 0 && imageBlocks < m_img_blocks - m_blk_bad_max)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Image does not reach the BBT blocks.");
}

void BBMgr_Motorola_NAND::BuildDescriptor() {
    FlashProgAPI* api = m_prog_api_p;
    u16* codes = MarkDescriptor::Allocate(api, kMarkCodes, kMarkEnd, {__LINE__, kFile});
    // The member is set before the settings are tested, so the destructor releases the descriptor
    // even after a refusal.
    m_pwSpecialBBmark = codes;
    u32 valid = 0, offset = 0, masks = 0;
    api->SFValueGet("Special BB Mark Valid", &valid);
    api->SFValueGet("Bad Block Marker Offset", &offset);
    api->SFValueGet("Bad Block Mark Masks", &masks);
    // The offset names a code before the end code.
    if (valid && offset >= kMarkEnd)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Invalid setting for \"Bad Block Marker Offset\"");
    if (!MarkDescriptor::WidthSupported(api, m_dev_word_size, {__LINE__, kFile}))
        return;
    // An 8-bit device has no upper byte to choose, so the mask setting is ignored here.
    if (m_dev_width_bits == 8) {
        codes[0] = SPECIAL_BBMARK_LOW_ALL;
        if (m_page_size == 512)
            codes[5] = SPECIAL_BBMARK_LOW_ALL;
        if (valid)
            codes[offset] = SPECIAL_BBMARK_LOW_ALL;
        return;
    }
    codes[0] = SPECIAL_BBMARK_WORD_ALL;
    if (m_page_size == 256)
        codes[5] = SPECIAL_BBMARK_WORD_ALL;
    if (!valid)
        return;
    codes[offset] = SPECIAL_BBMARK_WORD_ALL;
    // The mask narrows the test to one byte of the word, for the standard positions as well as the
    // configured one: offset 3 with masks = 1 puts the low-byte code at 0 and 3. Other mask values
    // keep the whole word.
    const u16 byMask = masks == 1   ? u16(SPECIAL_BBMARK_LOW_ALL)
                       : masks == 2 ? u16(SPECIAL_BBMARK_HIGH_ALL)
                                    : 0;
    if (byMask) {
        codes[offset] = codes[0] = byMask;
        if (m_page_size == 256)
            codes[5] = byMask;
    }
}

// Sockets are translated separately, since each has its own bad-block list. A user block maps to
// itself unless it is listed; the replacement then comes from remap_blk, which MapTableGenerate
// fills in.
void BBMgr_Motorola_NAND::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    const u32 first = FirstTable();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logBlk < first) {
            phys[s] = logBlk;
            const u32 listed = ListedBadBlocks(s);
            for (u32 k = 0; k < listed; ++k)
                if (m_blk_bad_tbl[s][k].blk_num == logBlk) {
                    phys[s] = m_blk_bad_tbl[s][k].remap_blk;
                    break;
                }
        } else if (logBlk < first + kTables) {
            // NFI on the highest good block, then BBT0, BBT1, BBM0 and BBM1 downward.
            u32 good = logBlk - first + 1;
            u32 b = m_dev_blocks;
            // Counts down from the device's end past listed bad blocks. On a 4096-block device
            // with block 4095 bad, the first table block lands on 4094 and the second on 4093.
            while (b > 0 && good > 0)
                if (!IsListedBad(s, --b))
                    --good;
            phys[s] = b;
        }
    }
}

u32 BBMgr_Motorola_NAND::NumBlocksProgGet() {
    const u32 user = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < user ? m_img_blocks : user;
}

u32 BBMgr_Motorola_NAND::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

// The first three table blocks share the BBT buffer and the last two the BBM buffer. Page 0 of a
// buffer therefore carries the marker of the block asked for last, and its pointer must be used
// before another block's page 0 is requested.
void BBMgr_Motorola_NAND::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& window) {
    const u32 first = FirstTable();
    if (blk < first || blk >= first + kTables)
        return BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const bool bbm = blk >= first + 3;
    const u32 pages = bbm ? BbmPages() : m_dwBBTPages;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Pages beyond the table read as erased from one blank page shared by all sockets, which
        // must not be written to.
        if (page >= pages) {
            data[s] = m_pBlankPage;
            continue;
        }
        data[s] = m_pTableBuf[s][bbm ? BBM_BUF : BBT_BUF] + page * m_page_sz_bytes;
        // The codes cover the main area only, so a marker added to the spare area afterwards does
        // not invalidate them.
        CodePage(data[s]);
        if (page == 0)
            InsertTableMarker(blk, data[s]);
    }
    // The tables follow each device's own bad blocks, so the sockets cannot share one page.
    mode = DATA_MODE_PER_DUT;
}

void BBMgr_Motorola_NAND::CodePage(u8* page) const {
    const u32 MB = m_mainarea_sz_bytes;
    if (MB < kChunk)
        return;
    u8* spare = page + MB;
    const u32 chunks = MB / kChunk;
    // Two three-byte codes fill three words, which is why chunks go in pairs: chunks 0 and 1 take
    // spare bytes 40-45, chunks 2 and 3 bytes 46-51. Exchanging the bytes of each placed word
    // gives e[0], e[1], e[2], f[0], f[1], f[2].
    if (m_dev_width_bits == 16) {
        for (u32 n = 0; n + 1 < chunks; n += 2) {
            u8 e[3], f[3];
            ECC_Hamming_3BYTE(page + n * kChunk, e, 2);
            ECC_Hamming_3BYTE(page + (n + 1) * kChunk, f, 2);
            const u8 placed[6] = {e[1], e[0], f[0], e[2], f[2], f[1]};
            std::memcpy(spare + kCodeSpareAt + 3 * n, placed, sizeof placed);
        }
        return;
    }
    for (u32 n = 0; n < chunks; ++n)
        ECC_Hamming_3BYTE(page + n * kChunk, spare + kCodeSpareAt + 3 * n, 1);
}

void BBMgr_Motorola_NAND::InsertTableMarker(u32 logBlk, u8* page) {
    const char* const byBlock[kTables] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};
    // A block below the first table wraps to a large unsigned number, so the single test below
    // rejects both sides.
    const u32 t = logBlk - FirstTable();
    if (t >= kTables)
        return;
    page[m_mainarea_sz_bytes + 1] = 0x00;
    // The marker takes the last bytes of the page: 2108-2111 on a page of 2048 + 64 bytes, clear
    // of the codes, which end at 2099.
    std::memcpy(page + m_page_sz_bytes - m_usMarkerLen, byBlock[t], m_usMarkerLen);
}

int BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    FlashProgAPI* api = m_prog_api_p;
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) {
        for (u32 b = FirstTable(); b < FirstTable() + kTables; ++b)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
        // The tail is reached through translation, for example by the table blocks, so it is
        // erased under its own numbers but not programmed under them. With 4096 blocks and
        // m_blk_bad_max = 80 these are blocks 4016-4095.
        for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            api->SectorSelectSet(SELECT_MAP_ERASE, b, true);
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
        }
        MapTableGenerate();
    }
    api->SectorSelectCommit();
    return result;
}

// Both buffers start as 0xFF, which marks every block good and unreplaced and wipes codes and
// markers left by earlier page requests. Each listed bad block then clears its BBT bits.
void BBMgr_Motorola_NAND::MapTableGenerate() {
    if (m_dev_blocks > kMaxBlocks)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "BBM table is larger than one block");
    const u32 B = m_page_sz_bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* bbt = m_pTableBuf[s][BBT_BUF];
        u8* bbm = m_pTableBuf[s][BBM_BUF];
        std::memset(bbm, 0xFF, BbmPages() * B);
        std::memset(bbt, 0xFF, m_dwBBTPages * B);
        const u32 listed = ListedBadBlocks(s);
        for (u32 j = 0; j < listed; ++j) {
            const u32 b = m_blk_bad_tbl[s][j].blk_num;
            UPDATE_BBT(b, bbt);
            // Only user blocks get a replacement; bad blocks among the last ones are just marked.
            // With 4096 blocks and m_blk_bad_max = 80 the highest block that passes is 4010.
            if (b + 6 + m_blk_bad_max <= m_dev_blocks) {
                const u32 r = FindReplacement(b, u16(j), s);
                m_blk_bad_tbl[s][j].remap_blk = r;
                UPDATE_BBM(b, bbm, r);
            }
        }
    }
}

// Returns the good block number index, counted from 0 at PoolStart(). If the second pool block is
// bad, index 0 gives the first and index 1 the third. Distinct list positions give distinct
// replacements as long as the pool has enough good blocks; otherwise the result is m_dev_blocks.
u32 BBMgr_Motorola_NAND::FindReplacement(u32, u16 index, int socketIndex) {
    u32 good = 0;
    u32 b = PoolStart();
    for (; b < m_dev_blocks; ++b)
        if (!IsListedBad(socketIndex, b) && ++good > index)
            break;
    return b;
}

// Two bits a block, 00 bad: four blocks a byte on an 8-bit device, eight a big-endian word
// on a 16-bit one, 4 x MB blocks a page either way.
void BBMgr_Motorola_NAND::UPDATE_BBT(u32 blk, u8* bbt) {
    const u32 MB = m_mainarea_sz_bytes;
    const u32 page = blk / (4 * MB);
    if (page >= m_dwBBTPages)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Bad BBT table");
    u8* main = bbt + page * m_page_sz_bytes;
    // With MB = 512 a page covers 2048 blocks, so block 2061 is on page 1. On a 16-bit device its
    // word is at byte 514 % 512 = 2 and bits 10-11 are cleared; on an 8-bit one it is byte 515 %
    // 512 = 3, bits 2-3.
    if (m_dev_width_bits == 16) {
        u8* word = main + 2 * (blk / 8) % MB;
        StoreBE16(word, u16(LoadBE16(word) & ~(3u << (2 * (blk % 8)))));
        return;
    }
    main[blk / 4 % MB] &= u8(~(3u << (2 * (blk % 4))));
}

void BBMgr_Motorola_NAND::UPDATE_BBM(u32 blk, u8* bbm, u32 replacement) {
    const u32 MB = m_mainarea_sz_bytes;
    const u32 page = blk / (MB / 2);
    // The map's pages hold every block below 8192 on this programmer's page sizes; a
    // geometry whose pages do not reach blk would put the entry past the buffer.
    if (page >= BbmPages())
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "BBM table is larger than one block");
    // With MB = 2048 a page holds 1024 entries: block 1030 is on page 1 at byte 2060 % 2048 = 12.
    u8* entry = bbm + page * m_page_sz_bytes + 2 * blk % MB;
    // The entry is the replacement's distance from PoolStart(), not its block number, so 0 means
    // the first pool block and an erased 0xFFFF means no entry.
    const u16 index = u16(replacement - PoolStart());
    if (m_dev_width_bits == 16)
        StoreBE16(entry, index);
    else
        StoreLE16(entry, index);
}
