/*
 * Keeps a per-socket replacement scheme for bad NAND blocks and writes its bookkeeping into the
 * two highest good blocks. Initialize sizes a reserved area at the top of the device and has to
 * run first, since it allocates the buffers used later. Once the bad blocks are read,
 * CalculateReplacementBlks gives user-area bad blocks a reserved block and fills each socket's
 * tables; address translation and page building then draw on that state. User pages come from the
 * image as they are, while some pages of the table blocks are rebuilt per socket over the image's
 * template.
 */
#include "badblock/mediatek/BBMgr_MTK_WSP.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/MediaTekCodes.h"
#include "badblock/reserved/GbbmArea.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_MTK_WSP";
// This name and the next serve twice: as the key of the setting read in Initialize and as the text
// CheckSettings puts into its refusal.
const char kBBTSizeName[] = "Bad Block Table Size";
const char kBitMaskSizeName[] = "Bit Mask Table Size";
constexpr u32 kNoBlock = 0xFFFFFFFF;
constexpr u32 kTableBlocks = 2;
// Page 0 carries the next free replacement block, page 3 the bit mask, pages 4.. the
// bad-block table, half a main area each.
constexpr u32 kNextFreeAt = 12, kBitMaskPage = 3, kFirstTablePage = 4;
// The spare code: one 4-byte word per 256-byte chunk of the first 2048 main bytes, two
// chunks in bytes 8-15 of each 16-byte quarter of the spare area.
constexpr u32 kEccChunk = 256, kEccChunks = 8, kEccQuarter = 16, kEccInQuarter = 8, kEccBytes = 4;
// The comparison in BuildTablePage is strict, so a page of exactly 512 words gets no generated
// code.
constexpr u32 kEccMinPageWords = 512;
constexpr u32 kMsg = 128;

// Exchanges the bytes of each 16-bit word; an odd last byte stays where it is. Applying it twice
// restores the input, which BuildTablePage relies on.
void Swap16(u8* p, u32 bytes) {
    for (u32 k = 0; k + 1 < bytes; k += 2) {
        const u8 t = p[k];
        p[k] = p[k + 1];
        p[k + 1] = t;
    }
}

} // namespace

BB_SCHEME_FILE(BBMgr_MTK_WSP_Register, "WSP NAND Training", 148, kFile, BBMgr_MTK_WSP::Construct)

BBMgr_MTK_WSP::BBMgr_MTK_WSP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_MTK_WSP::ctor\n");
}

BBMgr_MTK_WSP::~BBMgr_MTK_WSP() {
    ose::dbgprintf("BBMgr_MTK_WSP: dtor\n");
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (m_pBBTable[i])
            m_prog_api_p->Free(m_pBBTable[i]);
        if (m_pBitMaskTable[i])
            m_prog_api_p->Free(m_pBitMaskTable[i]);
        m_pBBTable[i] = m_pBitMaskTable[i] = nullptr;
    }
    m_pPageBuf.Release(m_prog_api_p);
}

BadBlockMgr* BBMgr_MTK_WSP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK_WSP>(p);
}

void BBMgr_MTK_WSP::Refuse(u32 code, u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(code, line, kFile, text);
}

// The settings are checked before any size is derived from them, because the subtraction for the
// reserved area's start would wrap on an oversized table. With 1024 blocks and a table of 40 bytes
// the reserved area is 42 blocks from block 982 on, and the bad-block limit is 40.
void BBMgr_MTK_WSP::Initialize() {
    SFValueGetPrivate(kBBTSizeName, &m_usBBTSize, 203, kFile);
    SFValueGetPrivate(kBitMaskSizeName, &m_usBitMaskSize, 204, kFile);
    ose::dbgprintf("m_usBBTSize = %d\n", int(m_usBBTSize));
    ose::dbgprintf("m_usBitMaskSize = %d\n", int(m_usBitMaskSize));
    CheckSettings();
    m_dwRBABlkAmount = m_usBBTSize + kTableBlocks;
    m_dwRBAStartNo = m_dev_blocks - m_dwRBABlkAmount;
    m_dwUBAStartNo = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    // Main plus spare bytes: Allocate sizes the page buffers with it, so it has to be set first.
    m_dwPageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
    Allocate();

    // The reserved-area checks of the GBBM schemes; the user area has no unlocked part.
    GbbmArea::CheckLayout(*this, {m_dwRBAStartNo, m_dwRBABlkAmount, m_dwUBAStartNo, m_dwUBAStartNo},
                          {__LINE__, kFile});
    // The last two image blocks are the table blocks' templates.
    CheckImageReach();

    // With 1024 image blocks and 42 reserved ones, blocks 0 to 981 are user data. The other branch
    // is taken when the reserved area starts at block 0.
    if (m_dwUBAStartNo < m_dwRBAStartNo)
        m_dwUserBlkAmount = m_img_blocks - m_dwRBABlkAmount - m_dwUBAStartNo;
    else
        m_dwUserBlkAmount = m_img_blocks - m_dwUBAStartNo;

    // Blocks between the user data and the table blocks have no translation: none of them
    // is programmed.
    FlashProgAPI* api = m_prog_api_p;
    // In the same example this deselects 982 to 1021 and leaves 1022 and 1023 to be selected
    // below. The bound adds to b instead of subtracting from the device size, so it can't wrap.
    for (u32 b = m_dwUserBlkAmount; b + kTableBlocks < m_dev_blocks; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 2, true);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 1, true);
    api->SectorSelectCommit();
}

// Settings the tables could not hold: refused before they size anything.
void BBMgr_MTK_WSP::CheckSettings() {
    // Static, so the text handed to Refuse outlives this call.
    static char message[kMsg];
    const char* bad = nullptr;
    // The first test guards the subtraction in the second, which would wrap on a device of fewer
    // than two blocks.
    if (m_dev_blocks < kTableBlocks || m_usBBTSize > m_dev_blocks - kTableBlocks)
        bad = kBBTSizeName; // the reserved area would start below block 0
    else if (m_usBitMaskSize > m_mainarea_sz_bytes)
        bad = kBitMaskSizeName; // page 3 carries the whole mask
    else {
        const u32 half = m_mainarea_sz_bytes / 2;
        // Rounds up to whole table pages, each holding half a main area. With 2048 main bytes and
        // 64 pages per block, pages 4 to 63 are available, so a table may take up to 60 * 1024 =
        // 61440 bytes.
        const u64 pages = half ? (u64(m_usBBTSize) + half - 1) / half : 0;
        if (half == 0 || kFirstTablePage + pages > m_blk_sz_pages)
            bad = kBBTSizeName; // the table pages would run past the block
    }
    if (!bad)
        return;
    std::snprintf(message, sizeof message, "Invalid setting for \"%s\"", bad);
    Refuse(ALG_ERR_CONFIG_E, __LINE__, message);
}

void BBMgr_MTK_WSP::Allocate() {
    const ErrorSite site{__LINE__, kFile};
    m_pPageBuf.AllocateFromHost(m_prog_api_p, m_dwPageBytes, site);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        // A size of zero still asks for one byte, so that a null pointer can only mean a failed
        // allocation.
        if (!m_pBBTable[i])
            m_pBBTable[i] = static_cast<u8*>(m_prog_api_p->Malloc(m_usBBTSize ? m_usBBTSize : 1));
        if (!m_pBBTable[i])
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        if (!m_pBitMaskTable[i])
            m_pBitMaskTable[i] =
                static_cast<u8*>(m_prog_api_p->Malloc(m_usBitMaskSize ? m_usBitMaskSize : 1));
        if (!m_pBitMaskTable[i])
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        for (u32 k = 0; k < m_usBBTSize; ++k)
            m_pBBTable[i][k] = 0xFF;
        for (u32 k = 0; k < m_usBitMaskSize; ++k)
            m_pBitMaskTable[i][k] = 0xFF;
        // Starting values for a device without bad blocks; CalculateReplacementBlks replaces them
        // with what it finds on each socket.
        m_dwTableBlk[i][0] = m_dev_blocks - 1;
        m_dwTableBlk[i][1] = m_dev_blocks - 2;
        m_dwNextReplBlk[i] = m_dwRBAStartNo;
    }
}

// The table blocks are built over the image's last two blocks: an image that stops short
// of them would leave the tables unwritten.
void BBMgr_MTK_WSP::CheckImageReach() {
    static const char kShort[] = "Image must cover the whole device.";
    if (m_img_blocks < m_dev_blocks)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, kShort);
    // Offset of the device's last page, computed in 64 bits because the product can exceed the
    // 32-bit offset ImageBufGet is given. With 1024 blocks of 64 pages and 2112 bytes per page it
    // is 65535 * 2112 = 138409920. Reading fewer bytes there than a full page means the image ends
    // too early. The read lands in page buffer 0, so Allocate has to come first.
    const u64 lastPage = (u64(m_dev_blocks) * m_blk_sz_pages - 1) * m_page_sz_bytes;
    u8* dest = m_pPageBuf.Page(0);
    if (lastPage > 0xFFFFFFFFu ||
        m_prog_api_p->ImageBufGet(u32(lastPage), &dest, m_page_sz_bytes) < m_page_sz_bytes)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, kShort);
}

int BBMgr_MTK_WSP::BadBlocksReadNotify() {
    // The framework's check fails a socket with too many bad blocks and cuts its list to
    // the limit; such a socket is not failed a second time for its tables.
    m_overLimit = 0;
    // One bit per socket: sockets 0 and 2 over the limit give 0x05. CalculateReplacementBlks skips
    // the sockets marked here.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (m_blk_bad_listed[i] > m_blk_bad_max)
            m_overLimit = u8(m_overLimit | (1u << i));
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    return CalculateReplacementBlks();
}

// Logs the message with the socket counted from 1 and reports a mismatch for that socket's bit. A
// false result means the host answered zero, and the caller then returns 1 from its run; the
// remaining sockets are still worked through either way.
bool BBMgr_MTK_WSP::FailSocket(int i, const char* format, u32 count) {
    char line[kMsg];
    std::snprintf(line, sizeof line, format, int(count), i + 1);
    m_prog_api_p->EventLogPost(line);
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) != 0;
}

// Works socket by socket: finds the table blocks, hands out replacements in list order while
// clearing mask bits, then writes the bad-block table in that same order. The n-th table entry
// therefore belongs to the n-th replacement handed out.
int BBMgr_MTK_WSP::CalculateReplacementBlks() {
    static const char kTooMany[] = "Reserved block array too small, need:%d blocks on DUT%d \n";
    static const char kOverflow[] = "Bad block Table overflow : %d bad blocks on DUT%d \n";
    int result = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 listed = ListedBadBlocks(i);
        BadBlkTable* list = m_blk_bad_tbl[i];
        // Until a replacement is found a bad block stands for itself: a failed socket's
        // blocks never all fall onto block 0.
        for (u32 e = 0; e < listed; ++e)
            list[e].remap_blk = list[e].blk_num;
        if (!m_pBitMaskTable[i] || !m_pBBTable[i] || (m_overLimit >> i) & 1)
            continue;
        if (listed > m_blk_bad_max) {
            if (!FailSocket(i, kTooMany, listed))
                result = 1;
            continue;
        }
        for (u32 k = 0; k < m_usBitMaskSize; ++k)
            m_pBitMaskTable[i][k] = 0xFF;

        // The two highest good blocks; the list holds at most m_dev_blocks - 2 of them.
        u32 found = 0;
        // Searches downwards, so entry 0 is always the higher block. With 1023 bad on a 1024-block
        // device the table blocks become 1022 and 1021.
        for (u32 b = m_dev_blocks; b-- > 0 && found < kTableBlocks;)
            if (!IsListedBad(i, b))
                m_dwTableBlk[i][found++] = b;

        bool overflow = false;
        u32 userBad = 0;
        m_dwNextReplBlk[i] = m_dwRBAStartNo;
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = list[e].blk_num;
            // A bad block inside the reserved area holds no user data: it gets no replacement,
            // table entry or mask bit, and the search below steps over it.
            if (b >= m_dwRBAStartNo) {
                list[e].remap_blk = b;
                continue;
            }
            // Takes the first good reserved block not yet handed out. With the area starting at
            // 982 and blocks 10 and 982 bad, block 10 goes to 983 and the next search starts at
            // 984.
            u32 r = m_dwNextReplBlk[i];
            while (r < m_dev_blocks && IsListedBad(i, r))
                ++r;
            // Each user-area bad block needs a table entry and a bit of the mask.
            ++userBad;
            // Fails when the device end is reached, when the 2-byte entries no longer fit (a
            // 40-byte table holds 20), or when the block's bit lies beyond the mask. Testing this
            // before the writes below keeps them inside the mask buffer.
            if (r >= m_dev_blocks || u64(userBad) * 2 > m_usBBTSize || b / 8 >= m_usBitMaskSize) {
                overflow = true;
                break;
            }
            // A cleared bit marks a bad block: block 19 is bit 3 of byte 2, turning 0xFF into
            // 0xF7.
            m_pBitMaskTable[i][b / 8] = u8(m_pBitMaskTable[i][b / 8] & ~(1u << (b % 8)));
            list[e].remap_blk = r;
            m_dwNextReplBlk[i] = r + 1;
        }
        // The search doesn't exclude the table blocks, so this catches a last replacement that
        // reached the lower one. With table blocks 1023 and 1022, block 1021 is the last that may
        // be handed out.
        if (overflow || m_dwNextReplBlk[i] - 1 >= m_dwTableBlk[i][1]) {
            if (!FailSocket(i, kOverflow, listed))
                result = 1;
            continue;
        }
        for (u32 k = 0; k < m_usBBTSize; ++k)
            m_pBBTable[i][k] = 0xFF;
        // Packs the user-area bad blocks without gaps and leaves the rest 0xFF: blocks 10 and 300
        // give 0A 00 2C 01. The entry check above already ensured that they fit.
        u32 at = 0;
        for (u32 e = 0; e < listed; ++e) {
            if (list[e].blk_num >= m_dwRBAStartNo)
                continue;
            StoreLE16(m_pBBTable[i] + at, u16(list[e].blk_num));
            at += 2;
        }
    }
    return result;
}

void BBMgr_MTK_WSP::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (logBlk >= NumBlocksProgGet())
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 920, kFile, nullptr);
    // The last logical block goes to the highest good block and the one before it to the second
    // highest, so the tables land on good blocks even when the device's end is bad.
    if (logBlk + 1 == m_dev_blocks || logBlk + 2 == m_dev_blocks) {
        const u32 which = logBlk + 1 == m_dev_blocks ? 0 : 1;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            phys[i] = m_dwTableBlk[i][which];
        return;
    }
    if (logBlk >= m_dwUserBlkAmount) {
        // No physical block is given to these; they are never selected.
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            phys[i] = kNoBlock;
        return;
    }
    GbbmArea::TranslateImageBlock(*this, {m_dwRBAStartNo, m_dwRBABlkAmount, m_dwUBAStartNo, m_dwUBAStartNo},
                                  logBlk, phys, {953, kFile});
}

// Table blocks are programmed with their spare area even when the spare option is off, because the
// code BuildTablePage generates is stored there.
u32 BBMgr_MTK_WSP::NumWordsProgPerPageGet(u32 blk, u32) {
    return m_prog_spare_area || blk >= m_dwUserBlkAmount ? m_page_size + m_spare_sz_words : m_page_size;
}

u32 BBMgr_MTK_WSP::NumWordsReadPerPageGet(u32, u32) {
    return m_prog_spare_area == 1 ? m_page_size + m_spare_sz_words : m_page_size;
}

// User blocks pass straight through to the base class, and blocks in the gap get null data. For
// the two table blocks the image page serves as template, and the mode turns per-socket only if a
// page was rebuilt.
void BBMgr_MTK_WSP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 758, kFile, nullptr);
    if (blk < m_dwUserBlkAmount)
        return BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk + kTableBlocks < m_dev_blocks) {
        mode = DATA_MODE_SHARED;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            data[i] = nullptr;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u8* src = data[0];
    if (!src)
        return;
    bool built = false;
    // The call stands before the "or" on purpose: the other way round, short-circuiting would skip
    // the build for every socket after the first.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        built = BuildTablePage(i, blk, page, src) || built;
    if (!built)
        return;
    mode = DATA_MODE_PER_DUT;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        data[i] = m_pPageBuf.Page(i);
}

// Returns false for pages that carry no table, leaving the image's page in use. The choice depends
// on the page number alone, so all sockets get the same answer.
bool BBMgr_MTK_WSP::BuildTablePage(int i, u32 blk, u32 page, const u8* src) {
    const u32 half = m_mainarea_sz_bytes / 2;
    const u32 tablePages = (m_usBBTSize + half - 1) / half;
    const bool table = page >= kFirstTablePage && page < kFirstTablePage + tablePages;
    if (page != 0 && page != kBitMaskPage && !table)
        return false;
    u8* buf = m_pPageBuf.Page(i);
    // Works on a private copy, since the same source page is the template for the other sockets
    // too.
    for (u32 k = 0; k < m_dwPageBytes; ++k)
        buf[k] = src[k];
    const bool wide = m_dev_word_size == 2;
    // On 16-bit devices the bytes are exchanged first, so that tables and code are handled in
    // plain byte order; the second exchange at the end restores the image's order for the whole
    // page, spare included.
    if (wide)
        Swap16(buf, m_dwPageBytes);
    if (page == 0) {
        // Low byte first: a next free block of 984 (0x03D8) puts D8 in byte 12 and 03 in byte 13.
        StoreLE16(buf + kNextFreeAt, u16(m_dwNextReplBlk[i]));
    } else if (page == kBitMaskPage) {
        ose::dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", int(blk), int(page));
        for (u32 k = 0; k < m_usBitMaskSize; ++k)
            buf[k] = m_pBitMaskTable[i][k];
    } else {
        ose::dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", int(blk), int(page));
        // With 2048 main bytes and a 1500-byte table, page 4 carries bytes 0 to 1023 and page 5
        // bytes 1024 to 1499. The rest of each page keeps the template's bytes.
        const u32 from = (page - kFirstTablePage) * half;
        const u32 to = from + half < m_usBBTSize ? from + half : m_usBBTSize;
        for (u32 k = from; k < to; ++k)
            buf[k - from] = m_pBBTable[i][k];
    }
    // Has to follow the table writes, as the code is computed over the finished main area.
    if (m_page_size > kEccMinPageWords) {
        // UpdateECCLargeBlk: only chunks whose code word fits the spare area.
        u8* spare = buf + m_mainarea_sz_bytes;
        for (u32 c = 0; c < kEccChunks && (c + 1) * kEccChunk <= m_mainarea_sz_bytes; ++c) {
            // Chunks 0 and 1 go to spare bytes 8 and 12, chunks 2 and 3 to 24 and 28, and chunk 7
            // to 60, which just fits a 64-byte spare area.
            const u32 at = kEccQuarter * (c / 2) + kEccInQuarter + kEccBytes * (c % 2);
            if (at + kEccBytes <= m_spare_sz_bytes)
                calculate_ecc_wsp(buf + kEccChunk * c, spare + at);
        }
    }
    if (wide)
        Swap16(buf, m_dwPageBytes);
    return true;
}
