/*
 * Replaces the last page of logical block 0 with a bad-block list page built for each socket.
 * Initialize checks that the list and the spare fields fit and then allocates the pages;
 * BadBlocksReadNotify fills them from the sockets' lists, and PageDataGet only hands over what is
 * already built. The notify therefore has to come after Initialize and before that page is
 * requested.
 */
#include "badblock/skip/BBMgr_Skip_HCC_EFFS.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/ListPageLimit.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_HCC_EFFS";
const u8 kMainSignature[4] = {0x42, 0x23, 0x1A, 0xBB};
const u8 kSpareSignature[4] = {0x53, 0x74, 0x98, 0x78};
// Signature, CRC and count before the entries.
constexpr u32 kListStart = 10;
// The count sits here and the CRC just before it at byte 4, so the CRC does not cover itself.
constexpr u32 kCrcStart = 8;

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_HCC_EFFS_Register, "Skip HCC EFFS", 166, kFile, BBMgr_Skip_HCC_EFFS::Construct)

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                         u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                         u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwPageBytes(m_dev_word_size * (m_page_size + m_spare_sz_words)) {}

// The pages go back with the object: nothing else would return them.
BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
    ose::dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
    m_pBBPage.Release(m_prog_api_p);
}

BadBlockMgr* BBMgr_Skip_HCC_EFFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_HCC_EFFS>(p);
}

// The list must fit the main area after its head, and the spare fields need 12 bytes.
void BBMgr_Skip_HCC_EFFS::Initialize() {
    BadBlockMgr::Initialize();
    // A 2048-byte main area leaves room for (2048 - 10) / 2 = 1019 entries; the comparison keeps a
    // tiny area from wrapping below zero.
    const u32 entries = m_mainarea_sz_bytes > kListStart ? (m_mainarea_sz_bytes - kListStart) / 2 : 0;
    if (!ListPageLimitCheck(*this, entries, {48, kFile}))
        return;
    // Spare bytes 4 to 7 take the check code and 8 to 11 the signature, hence twelve.
    if (m_dwPageBytes < m_mainarea_sz_bytes + 12) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 52, kFile, "assert failed: m_spare_sz_bytes>=12");
        return;
    }
    m_pBBPage.AllocateFromHost(m_prog_api_p, m_dwPageBytes, {55, kFile});
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& window) {
    // With 64 pages a block this is page 63; the image's own data for it are not used.
    if (blk == 0 && page == m_blk_sz_pages - 1) {
        m_pBBPage.Hand(0x0F, mode, data);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}

// The pages are built also when the base check failed a socket: the others still get theirs.
int BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        BuildListPage(s);
    return result;
}

void BBMgr_Skip_HCC_EFFS::BuildListPage(int socket) {
    u8* page = m_pBBPage.Page(socket);
    if (!page)
        return;
    const u32 main = m_mainarea_sz_bytes;
    std::memset(page, 0xFF, m_dwPageBytes);
    std::memcpy(page, kMainSignature, sizeof kMainSignature);
    std::memcpy(page + main + 8, kSpareSignature, sizeof kSpareSignature);
    const u32 listed = ListedBadBlocks(socket);
    // Blocks 5 and 300 give the bytes 02 00 05 00 2C 01 from byte 8 on, and the rest of the main
    // area stays 0xFF.
    StoreLE16(page + kCrcStart, u16(listed));
    for (u32 k = 0; k < listed; ++k)
        StoreLE16(page + kListStart + 2 * k, u16(m_blk_bad_tbl[socket][k].blk_num));
    // Comes after the count and entries, since it runs from byte 8 to the end of the main area,
    // padding included.
    StoreLE32(page + 4, CalculateECC_Page63_CRC32(page + kCrcStart, main - kCrcStart));
    // Has to be last: the CRC just stored is part of the main area this code is computed from.
    StoreLE32(page + main + 4, CalculateECC_SpareArea(page, main));
}
