#include "badblock/reserved/BBMgr_FS.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/ListPageLimit.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_FS";
// The map follows the image's first 8 bytes of page 0, one 4-byte pair a listed block.
constexpr u32 kMapStart = 8;
constexpr u32 kEntryBytes = 4;

} // namespace

BB_SCHEME_FILE(BBMgr_FS_Register, "File System style", 11, kFile, BBMgrFS::Construct)

BBMgrFS::BBMgrFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_usRBAStartNo(0), m_usRBABlkAmount(0), m_dwPageBytes(0), m_pMapPage{}, m_pPage0Buf{} {}

BBMgrFS::~BBMgrFS() {
    ose::dbgprintf("BBMgrFS: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pMapPage[s])
            m_prog_api_p->Free(m_pMapPage[s]);
        if (m_pPage0Buf[s])
            m_prog_api_p->Free(m_pPage0Buf[s]);
        m_pMapPage[s] = m_pPage0Buf[s] = nullptr;
    }
}

BadBlockMgr* BBMgrFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrFS>(p);
}

void BBMgrFS::Initialize() {
    FlashProgAPI* api = m_prog_api_p;
    api->EventLogPost("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    BadBlockMgr::Initialize();
    m_dwPageBytes = m_dev_word_size * (m_page_size + m_spare_sz_words);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pMapPage[s]) {
            m_pMapPage[s] = static_cast<u8*>(api->Malloc(m_dwPageBytes));
            if (!m_pMapPage[s])
                return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Allocation of FS map Failed.");
            std::memset(m_pMapPage[s], 0xFF, m_dwPageBytes);
        }
        if (!m_pPage0Buf[s]) {
            m_pPage0Buf[s] = static_cast<u8*>(api->Malloc(m_dwPageBytes));
            if (!m_pPage0Buf[s])
                return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                           "Allocation of FS map page 0 Failed.");
        }
    }
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (u32& listed : m_blk_bad_listed)
        listed = 0;

    m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
    char line[96];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo),
                  int(m_usRBABlkAmount));
    api->EventLogPost(line);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", 0);
    api->EventLogPost(line);

    if (m_img_blocks > m_dev_blocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Image blks exceed device blks");
    if (m_dev_blocks == 0)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "UBA area exceeds device size.");
    if (m_usRBAStartNo + m_usRBABlkAmount > m_dev_blocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "RBA area exceeds device size.");
    if (m_usRBAStartNo == 0)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "UBA start block is in RBA area.");

    // Every listed block takes a pair in the map page: a limit above what the page holds
    // would write the pairs past it.
    const u32 entries = m_dwPageBytes > kMapStart ? (m_dwPageBytes - kMapStart) / kEntryBytes : 0;
    if (!ListPageLimitCheck(*this, entries, {__LINE__, kFile}))
        return;

    const u32 maxBytes = m_dwPageBytes * (m_dev_blocks - m_usRBABlkAmount) * m_blk_sz_pages;
    std::snprintf(line, sizeof line, "Max user data size = %d bytes", int(maxBytes));
    api->EventLogPost(line);
    UserDataSizeCheck(maxBytes);
}

void BBMgrFS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = logBlk < m_usRBAStartNo ? logBlk : logBlk + m_usRBABlkAmount;
        const u32 listed = ListedBadBlocks(s);
        for (u32 k = 0; k < listed; ++k)
            if (m_blk_bad_tbl[s][k].blk_num == logBlk) {
                phys[s] = m_blk_bad_tbl[s][k].remap_blk;
                break;
            }
    }
}

u32 BBMgrFS::NumBlocksProgGet() {
    const u32 user = m_dev_blocks - m_usRBABlkAmount;
    return m_img_blocks < user ? m_img_blocks : user;
}

u32 BBMgrFS::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

// Page 0 of block 0 is the image's first 8 bytes and the socket's map; reading back is
// the framework's (the device's page, map included, at the image's position).
void BBMgrFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 0 || page != 0)
        return;
    const u8* image = data[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memcpy(m_pPage0Buf[s], image, m_dwPageBytes);
        std::memcpy(m_pPage0Buf[s] + kMapStart, m_pMapPage[s] + kMapStart, m_dwPageBytes - kMapStart);
        data[s] = m_pPage0Buf[s];
    }
    mode = DATA_MODE_PER_DUT;
}

int BBMgrFS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    return BMPBufferGenerate();
}

bool BBMgrFS::FailSocket(int s, u16 value) {
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, value) != 0;
}

int BBMgrFS::BMPBufferGenerate() {
    int result = 0;
    char line[112];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 listed = ListedBadBlocks(s);
        // The reserve's own listed blocks take replacements too, so a socket may run out
        // of good reserve blocks below the limit: that is the same shortage.
        if (listed > m_blk_bad_max || !ChooseReplacements(s)) {
            std::snprintf(line, sizeof line,
                          "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                          int(listed), s + 1);
            m_prog_api_p->EventLogPost(line);
            if (!FailSocket(s, 1))
                result = 1;
            continue;
        }
        if (IsListedBad(s, 0)) {
            std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%d.", s + 1);
            m_prog_api_p->EventLogPost(line);
            if (!FailSocket(s, 0))
                result = 1;
        }
        WriteMap(s);
    }
    return result;
}

// Entry k's candidate is the k-th reserve block; one skip count over the whole list moves
// it past every listed block it meets, so the user area's bad blocks (first in the
// ascending list) take the lowest good reserve blocks in order.
bool BBMgrFS::ChooseReplacements(int s) {
    const u32 listed = ListedBadBlocks(s);
    BadBlkTable* list = m_blk_bad_tbl[s];
    u16 skip = 0;
    bool inDevice = true;
    for (u32 k = 0; k < listed; ++k) {
        const u32 candidate = m_usRBAStartNo + k;
        for (u32 e = 0; e < listed; ++e)
            if (list[e].blk_num == candidate + skip)
                ++skip;
        list[k].remap_blk = candidate + skip;
        if (list[k].remap_blk >= m_dev_blocks)
            inDevice = false;
    }
    return inDevice;
}

void BBMgrFS::WriteMap(int s) {
    u8* map = m_pMapPage[s];
    std::memset(map + kMapStart, 0xFF, m_dwPageBytes - kMapStart);
    // A 16-bit image whose words are stored high byte first keeps the pairs that way too.
    const bool bigEndian = m_dev_width_bits == 16 && !m_prog_api_p->OptionGet(8);
    const u32 listed = ListedBadBlocks(s);
    for (u32 k = 0; k < listed; ++k) {
        u8* entry = map + kMapStart + kEntryBytes * k;
        const u16 bad = u16(m_blk_bad_tbl[s][k].blk_num), repl = u16(m_blk_bad_tbl[s][k].remap_blk);
        if (bigEndian) {
            StoreBE16(entry, bad);
            StoreBE16(entry + 2, repl);
        } else {
            StoreLE16(entry, bad);
            StoreLE16(entry + 2, repl);
        }
    }
}
