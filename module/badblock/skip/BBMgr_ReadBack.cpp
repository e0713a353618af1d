/*
 * Works out which chip blocks a read job covers and where each of their pages lands in the image
 * buffer. Initialize reads the two flags first, because ReadWindow limits the start block by the
 * move flag, then the window, then the mark style, and last logs the result. BlockNumTranslate
 * turns a logical block into the chip block to read, and PageDataGetRead answers the matching
 * buffer address or null. Both go through ChipBlock and the same bad-block lists, so they must
 * change together or a page would be stored under the wrong block.
 */
#include "badblock/skip/BBMgr_ReadBack.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdint>
#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_ReadBack";
// The descriptor holds this many codes more than the spare area has words.
constexpr u32 kExtraCodes = 10;
// The longest summary line has a little over 100 characters of text plus two printed ints;
// snprintf cuts a longer line instead of writing past the buffer.
constexpr std::size_t kLineBuf = 200;

const char kBannerTop[] = "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
const char kBannerBottom[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n";

} // namespace

BB_SCHEME_FILE(BBMgr_ReadBack_Register, "BBM_ReadBack", 140, kFile, BBMgr_ReadBack::Construct)

BBMgr_ReadBack::BBMgr_ReadBack(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_bReadBadBlocks(false), m_bMoveReadBlocks(false), m_dwReadStartBlock(0), m_dwReadBlocks(0),
      m_bDefaultBBMark(true), m_pwSpecialBBmark(nullptr) {}

BBMgr_ReadBack::~BBMgr_ReadBack() {
    ose::dbgprintf("BBMgr_ReadBack: dtor\n");
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_ReadBack::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_ReadBack>(p);
}

// Without a move, chip block and image block share one number, so the window must lie inside both:
// 4096 device blocks with a 1024-block image give 1024.
u32 BBMgr_ReadBack::FixedWindowBlocks() const {
    return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

void BBMgr_ReadBack::Initialize() {
    FlashProgAPI* api = m_prog_api_p;
    api->EventLogPost("BBMgr_ReadBack::Initialize()\n");
    api->EventLogPost(kBannerTop);
    api->EventLogPost("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    api->EventLogPost("If you machine get dead while read or verify, Please ask Velumbra Algo Engineer\n");
    api->EventLogPost("wether the algo had handled the NULL return of data_p of PageDataGet() and "
                      "PageDataGetRead() properly\n");
    api->EventLogPost("\nAnd, it's prefered to close the 'partial download' feature\n");
    api->EventLogPost(kBannerBottom);

    BadBlockMgr::Initialize();

    // The defaults are set again on each call because a setting that is absent leaves its member
    // untouched; without them a second Initialize would keep the values of the first.
    m_bReadBadBlocks = false;
    m_bMoveReadBlocks = false;
    m_dwReadStartBlock = 0;
    m_dwReadBlocks = FixedWindowBlocks();
    m_bDefaultBBMark = true;
    // A descriptor of an earlier Initialize goes back before the settings are read anew.
    MarkDescriptor::Release(api, m_pwSpecialBBmark);

    u32 value = 0;
    if (api->SFValueGet("BBM RB: Read Bad Blocks", &value))
        m_bReadBadBlocks = value != 0;
    value = 0;
    if (api->SFValueGet("BBM RB: Move Read Blocks", &value))
        m_bMoveReadBlocks = value != 0;
    ReadWindow();
    ReadMarkStyle();
    PostSummary();
}

void BBMgr_ReadBack::ReadWindow() {
    FlashProgAPI* api = m_prog_api_p;
    const u32 fixed = FixedWindowBlocks();
    u32 value = 0;
    if (api->SFValueGet("BBM RB: Read Chip Blocks From", &value)) {
        // A moving window may start anywhere on the device, since its image blocks count from 0.
        // With 4096 device blocks and a 1024-block image, a start of 2000 is kept when moving but
        // becomes 0 otherwise; a start out of range is not pulled to the nearest valid block.
        const u32 limit = m_bMoveReadBlocks ? m_dev_blocks : fixed;
        m_dwReadStartBlock = value < limit ? value : 0;
    }
    const u64 start = m_dwReadStartBlock;
    value = 0;
    const bool given = api->SFValueGet("BBM RB: Total Read Blocks", &value);
    // The sums in 64 bits: a length near 2^32 must not wrap back into the device.
    if (m_bMoveReadBlocks) {
        // Without a length the window still starts at the start block: what it reads must
        // end with the device, not run past it.
        u32 blocks = m_dev_blocks - m_dwReadStartBlock;
        // A length that is zero, larger than the image or past the device end is dropped, and the
        // rest of the device stands. On 4096 blocks with start 4000, a length of 200 would end at
        // 4200, so 96 blocks are read.
        if (given && value != 0 && value <= m_img_blocks && start + value <= m_dev_blocks)
            blocks = value;
        // The rest of the device can still exceed the image: start 1000 of 4096 leaves 3096
        // blocks, which a 1024-block image cuts to 1024.
        m_dwReadBlocks = blocks < m_img_blocks ? blocks : m_img_blocks;
    } else if (given) {
        // A length that does not fit is replaced by everything from the start to the end of the
        // fixed window: start 1000, length 100 and 1024 fixed blocks give 24.
        m_dwReadBlocks = value != 0 && start + value <= fixed ? value : fixed - m_dwReadStartBlock;
    }
}

void BBMgr_ReadBack::ReadMarkStyle() {
    FlashProgAPI* api = m_prog_api_p;
    u32 style = 0;
    if (!api->SFValueGet("BBM RB: BB Mark Style", &style))
        return;
    // Set before the checks below, so a refused style or location leaves this false with no
    // descriptor built; that is why HasSpecialBBmark tests the pointer as well.
    m_bDefaultBBMark = style == 0;
    if (style == 0)
        return;
    // Only a compare code makes the descriptor find marks; any other would compare nothing
    // and leave the engine's reading of it undefined.
    if (style > SPECIAL_BBMARK_HIGH_ANY) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "'BBM RB: BB Mark Style' has bad value");
        return;
    }
    u32 location = 0;
    if (!api->SFValueGet("BBM RB: BB Mark Location", &location)) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
        return;
    }
    // The location counts 16-bit spare words, not bytes: with 32 words, 0 to 31 are accepted.
    if (location >= m_spare_sz_words) {
        api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
        return;
    }
    const u32 n = m_spare_sz_words + kExtraCodes;
    u16* codes = MarkDescriptor::Allocate(api, n, location + 1, ErrorSite{__LINE__, kFile});
    if (!codes)
        return;
    // The index into the descriptor is the spare word itself. With 32 spare words and location 5,
    // code 5 is the style, codes 6 to 32 become end codes, and the array holds 42, so index 32 is
    // still inside.
    codes[location] = u16(style);
    // End codes up to the spare area's word count: a reading that went on past the first
    // one still stops.
    for (u32 k = location + 1; k <= m_spare_sz_words; ++k)
        codes[k] = SPECIAL_BBMARK_END;
    m_pwSpecialBBmark = codes;
    char line[kLineBuf];
    std::snprintf(line, sizeof line, "BB mark located at #%dth of spare area, style is 0x%X\n", int(location),
                  unsigned(style));
    api->EventLogPost(line);
}

void BBMgr_ReadBack::PostSummary() {
    FlashProgAPI* api = m_prog_api_p;
    api->EventLogPost("\nAccording the default settings and/or the special feature settings, \n");
    api->EventLogPost("This BBM will work as below information: \n");
    if (m_bReadBadBlocks) {
        api->EventLogPost("As enabled to read the bad block, Please pay attention to the below settings:\n");
        api->EventLogPost(
            "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        api->EventLogPost("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const int first = int(m_dwReadStartBlock);
    // The logged range includes its last block: start 100 with 50 blocks prints 100 and 149.
    const int last = int(m_dwReadStartBlock + m_dwReadBlocks - 1);
    char line[kLineBuf];
    std::snprintf(
        line, sizeof line,
        "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
        "meaningless\n",
        first, last);
    api->EventLogPost(line);
    if (m_bMoveReadBlocks)
        std::snprintf(
            line, sizeof line,
            "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n",
            first, last, int(m_dwReadBlocks - 1));
    else
        std::snprintf(
            line, sizeof line,
            "#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first,
            last);
    api->EventLogPost(line);
    api->EventLogPost(
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had "
        "been over range!\n");
}

// Only a descriptor that exists is handed out.
int BBMgr_ReadBack::HasSpecialBBmark() {
    return !m_bDefaultBBMark && m_pwSpecialBBmark ? 1 : 0;
}

void BBMgr_ReadBack::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // No block is skipped forward here, so a bad block never shifts the blocks behind it.
    const u32 chip = ChipBlock(logBlk);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        phys[i] = chip;
    if (m_bReadBadBlocks)
        return;
    // The lists hold chip blocks: in a moved window the block read is tested, not the
    // image block it lands in.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (IsListedBad(i, chip)) {
            // Only the socket with the bad block is sent to block 0. PageDataGetRead gives the
            // same logical block no destination, so block 0's data does not take its place in the
            // image.
            phys[i] = 0;
            ose::dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", i, int(logBlk));
        }
    }
}

u32 BBMgr_ReadBack::NumBlocksProgGet() {
    // A moved window counts its blocks from 0, so its length is the count. A fixed one keeps chip
    // numbers, so the count must reach beyond its start: for blocks 100 to 149 of 1024 the answer
    // is 1024, and PageDataGetRead drops the others.
    return m_bMoveReadBlocks ? m_dwReadBlocks : FixedWindowBlocks();
}

u32 BBMgr_ReadBack::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void BBMgr_ReadBack::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_SHARED;
    u8* dest = nullptr;
    PageDataGetRead(blk, page, dest, window);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        data[i] = dest;
}

void BBMgr_ReadBack::PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) {
    // Cleared first, so that each early return below means "no destination".
    dest = nullptr;
    // The page's place in the window, as offsets: a page before the window wraps and is
    // refused like one beyond it.
    const u64 pageBytes = m_page_sz_bytes;
    const u64 offset = (u64(blk) * m_blk_sz_pages + page) * pageBytes;
    // With 64 pages of 2112 bytes per block, block 2 page 3 is at 131 * 2112 = 276672; a window
    // beginning at 270336 puts it 6336 bytes in.
    const u32 inWindow = u32(offset) - window.beg_addr;
    const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(window.beg_data_p);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(window.end_data_p);
    // end_data_p is the last byte itself, hence the + 1: a window of one 2112-byte page has a
    // difference of 2111 and accepts only offset 0. The order test comes first because a negative
    // difference would wrap to a huge length.
    if (end < beg || u64(inWindow) + pageBytes > u64(end - beg) + 1) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
    if (m_bMoveReadBlocks) {
        // In a moved window blk is an image block, so the length alone bounds it; in a fixed one
        // it is a chip block and is tested against both ends. Falling outside is normal here and
        // throws nothing, unlike a page outside the buffer.
        if (blk >= m_dwReadBlocks) {
            if (page == 0)
                ose::dbgprintf("PageDataGetRead Block #%d over range B\n", int(blk));
            return;
        }
    } else if (blk < m_dwReadStartBlock || u64(blk) >= u64(m_dwReadStartBlock) + m_dwReadBlocks) {
        if (page == 0)
            ose::dbgprintf("PageDataGetRead Block #%d over range A\n", int(blk));
        return;
    }
    if (!m_bReadBadBlocks) {
        // One buffer serves every socket: a block bad on any one is left out for all.
        const u32 chip = ChipBlock(blk);
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (IsListedBad(i, chip)) {
                if (page == 0)
                    ose::dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", i, int(blk));
                return;
            }
        }
    }
    dest = window.beg_data_p + inWindow;
}
