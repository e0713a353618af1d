/*
 * Adds a marker block behind the skip-placed image data and supplies its pages in place of the
 * image's. Initialize fixes the block's logical number, m_markerBlk, and builds two page buffers
 * that the sockets share; translation and page delivery both compare against that number. The
 * bad-block read then checks each socket's placement and raises m_bSetBBTable, and from then on
 * PageDataGet builds the list page from the sockets' bad-block tables. Initialize therefore has to
 * come first, and a list page asked for before the read is done stays as the base class delivered
 * it.
 */
#include "badblock/mediatek/BBMgr_MTK_Android_NAND_6516.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_MTK_Android_NAND_6516";
const char kMarkPosName[] = "BB: mark position";
// The host's "not set" value of the position, and the position the platform expects.
constexpr u32 kHostDefault = 0x0FFFFFFF, kDefaultPos = 24;
constexpr u32 kListEntryBytes = 4;
constexpr u32 kMsg = 128;

} // namespace

const char BBMgr_MTK6516::MARK[41] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

BB_SCHEME_FILE(BBMgr_MTK_Android_NAND_6516_Register, "MTK Android Nand Writer 6516", 238, kFile,
               BBMgr_MTK6516::Construct)

BBMgr_MTK6516::BBMgr_MTK6516(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgr_MTK6516::~BBMgr_MTK6516() {
    m_bbListPage.Release(m_prog_api_p);
    if (m_markPage)
        m_prog_api_p->Free(m_markPage);
    if (m_blankPage)
        m_prog_api_p->Free(m_blankPage);
    m_markPage = m_blankPage = nullptr;
    ose::dbgprintf("BBMgr_MTK6516: dtor\n");
}

BadBlockMgr* BBMgr_MTK6516::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK6516>(p);
}

void BBMgr_MTK6516::Refuse(u32 code, u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(code, line, kFile, text);
}

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    u32 value = 0;
    m_markPos = api->SFValueGet(kMarkPosName, &value) && value != kHostDefault ? value : kDefaultPos;
    // The mark byte lies in the spare area of the page.
    if (u64(m_mainarea_sz_bytes) + 2 * u64(m_markPos) >= m_page_sz_bytes ||
        m_page_sz_bytes < sizeof MARK + 1) {
        static char message[kMsg];
        std::snprintf(message, sizeof message, "Invalid setting for \"%s\"", kMarkPosName);
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, message);
    }
    m_bbListPage.AllocateFromHost(api, m_page_sz_bytes, ErrorSite{__LINE__, kFile});
    for (u8** page : {&m_markPage, &m_blankPage}) {
        if (!*page)
            *page = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
        if (!*page)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u32 k = 0; k < m_page_sz_bytes; ++k)
            m_bbListPage.Page(s)[k] = 0;
    for (u32 k = 0; k < m_page_sz_bytes; ++k)
        m_markPage[k] = m_blankPage[k] = 0xFF;
    for (u32 k = 0; k < sizeof MARK; ++k)
        m_markPage[k] = u8(MARK[k]);
    // The position counts byte pairs: with 2048 main bytes and the default of 24, the zero goes to
    // byte 2096.
    m_markPage[m_mainarea_sz_bytes + 2 * m_markPos] = 0x00;
    // The 41 text bytes are swapped as 21 pairs, the last being bytes 40 and 41, which is why the
    // size check above asks for one byte more than the text.
    if (m_dev_word_size == 2)
        SwapBuff(m_markPage, sizeof MARK);

    // The marker takes the last logical number, behind the data blocks. With 1024 device blocks,
    // an allowance of 20 bad ones and an image of 1024 blocks, NumBlocksProgGet gives 1005 and the
    // marker is 1004.
    m_markerBlk = NumBlocksProgGet() - 1;
    CheckImageReach();
    api->SectorSelectSet(SELECT_MAP_PROGRAM, m_markerBlk, true);
    api->SectorSelectCommit();
    ose::dbgprintf("BBMgr_MTK6516::Initialize\n");
}

// The marker block's pages start from the image's: an image that ends before it would
// leave the marker unwritten.
void BBMgr_MTK6516::CheckImageReach() {
    static const char kShort[] = "Image does not reach the marker block.";
    if (m_img_blocks <= m_markerBlk)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, kShort);
    // Formed in 64 bits because the offset handed to the host has only 32: one that does not fit
    // counts as not reached instead of wrapping round.
    const u64 lastPage = (u64(m_markerBlk + 1) * m_blk_sz_pages - 1) * m_page_sz_bytes;
    // m_blankPage is scratch for this trial read, so it must be refilled with 0xFF before
    // PageDataGet hands it out as an erased page. Passing a copy of the pointer keeps the call
    // from changing the member.
    u8* dest = m_blankPage;
    const bool whole = lastPage <= 0xFFFFFFFFu &&
                       m_prog_api_p->ImageBufGet(u32(lastPage), &dest, m_page_sz_bytes) >= m_page_sz_bytes;
    for (u32 k = 0; k < m_page_sz_bytes; ++k)
        m_blankPage[k] = 0xFF;
    if (!whole)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, kShort);
}

u32 BBMgr_MTK6516::NumBlocksProgGet() {
    // Keeps the unsigned subtraction from wrapping: an allowance as large as the device leaves no
    // room for data, and just the marker block is counted.
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return (m_img_blocks < room ? m_img_blocks : room) + 1;
}

void BBMgr_MTK6516::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

void BBMgr_MTK6516::BlockNumTranslate(u32 logBlk, u32 phys[4], u32 startBlk) {
    if (logBlk == m_markerBlk) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            phys[i] = m_dev_blocks - 1;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(logBlk, phys, startBlk);
}

void BBMgr_MTK6516::SwapBuff(u8* buffer, u32 count) {
    for (u32 i = 0; i < count; i += 2) {
        const u8 t = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = t;
    }
}

bool BBMgr_MTK6516::FailSocket(int i, const char* line) {
    m_prog_api_p->EventLogPost(line);
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) != 0;
}

int BBMgr_MTK6516::BadBlocksReadNotify() {
    // The flag is down during the base call, so no list page is built until that call has
    // returned.
    m_bSetBBTable = false;
    int result = BadBlockMgr::BadBlocksReadNotify();
    ose::dbgprintf("MARK = %s\n", MARK);
    m_bSetBBTable = true;
    ose::dbgprintf("m_bSetBBTable = %d\n", int(m_bSetBBTable));
    if (result != 0)
        return result;
    // A socket whose data reaches the last block would have it overwritten by the marker,
    // and a list that does not fit its page would be cut.
    const u32 last = m_dev_blocks - 1;
    // With 1024 device blocks and the marker at 1004, the last data block is 1003: 19 bad blocks
    // in its way move it to 1022, which passes, while 20 move it to 1023, the marker's place. The
    // loop goes on after a failure so that the other sockets are checked too; result becomes 1
    // only when the host answers 0.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const int skt = int(SocketNumChange(u32(i) + 1));
        char line[kMsg];
        if (u64(ListedBadBlocks(i)) * kListEntryBytes > m_page_sz_bytes) {
            std::snprintf(line, sizeof line, "Too many bad blocks for the list page on SKT %d \n", skt);
        } else if (m_markerBlk > 0 && SkipWalkSocket(*this, i, m_markerBlk - 1, 0) >= last) {
            std::snprintf(line, sizeof line, "Data block %d overlaps BBT block %d on SKT %d \n",
                          int(m_markerBlk - 1), int(last), skt);
        } else {
            continue;
        }
        if (!FailSocket(i, line))
            result = 1;
    }
    return result;
}

void BBMgr_MTK6516::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (blk != m_markerBlk || !data[0])
        return;
    const u32 ppb = m_blk_sz_pages;
    const u32 listPage = ppb - 1;
    // With 64 pages per block these are pages 0, 1, 60 and 62, and the list is page 63.
    if (page == 0 || page == 1 || page + 4 == ppb || page + 2 == ppb) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            data[i] = m_markPage;
        return;
    }
    if (page == listPage) {
        if (!m_bSetBBTable)
            return;
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // Cleared and rebuilt on each request, so bytes behind the last entry are zero.
            // Entries are big-endian: block 0x123 as the third entry puts 00 00 01 23 into bytes 8
            // to 11.
            u8* list = m_bbListPage.Page(s);
            for (u32 k = 0; k < m_page_sz_bytes; ++k)
                list[k] = 0;
            const u32 listed = ListedBadBlocks(s);
            for (u32 e = 0; e < listed && (e + 1) * kListEntryBytes <= m_page_sz_bytes; ++e)
                StoreBE32(list + kListEntryBytes * e, m_blk_bad_tbl[s][e].blk_num);
            data[s] = list;
        }
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        data[i] = m_blankPage;
}
