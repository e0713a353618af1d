/*
 * Places the image in three device areas starting at blocks 0, 384 and 1024, skipping bad blocks
 * inside each, and generates for each socket a system block that replaces the first pages of
 * logical block 0. Initialize checks the area sizes, takes the maps and narrows the program
 * selection to the used parts. When the base bad-block check returns 0, BadBlocksReadNotify starts
 * the generation: parameters are filled, mapping records the skipped blocks in them, and the
 * result is encoded into page images. PageDataGet then serves those images while BlockNumTranslate
 * reads the maps.
 */
#include "badblock/skip/BBMgr_PantechH9_Skip.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_PantechH9_Skip";
const char kNfsId[] = "OKNFS1S0"; // 8 bytes, no terminator
const char kSysVer[] = "OKNFS_SYS_FAT_100S";
// A sector is 512 parameter bytes, 8 extra bytes and 8 bytes left for the ECC; four of them make
// 2112 bytes.
const u32 kSectorBytes = 528;
const u32 kSectorData = 520;
// Offsets in the parameter buffer. Each of the three lists holds an 8-byte id, a 32-bit count, the
// entries and a closing id. The first runs from 0x0A00 to 0x11FF, so the second starts at 0x1200.
const u32 kListBase = 0x0A00;
const u32 kListStride = 0x800;
const u32 kListEnd = 0x11F8;

} // namespace

const char* const BBMgr_PantechH9_Skip::m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";

BB_SCHEME_FILE(BBMgr_PantechH9_Skip_Register, "Pantech Bad Block Management", 118, kFile,
               BBMgr_PantechH9_Skip::Construct)

BBMgr_PantechH9_Skip::BBMgr_PantechH9_Skip(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                           u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                           u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                           u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwData1Start(384), m_dwData2Start(1024), m_dwData2End(2047), m_dwBootDMSSBlocks(0),
      m_dwData1Blocks(0), m_dwData2Blocks(0), m_pdwBlockMap(), m_pSysParam(), m_pSysImage(),
      m_pCurSysParam(nullptr) {}

BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() {
    ose::dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (m_pSysParam[i])
            m_prog_api_p->Free(m_pSysParam[i]);
        if (m_pSysImage[i])
            m_prog_api_p->Free(m_pSysImage[i]);
        m_pSysParam[i] = m_pSysImage[i] = nullptr;
    }
    BlockMap::Release(m_prog_api_p, m_pdwBlockMap);
}

BadBlockMgr* BBMgr_PantechH9_Skip::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_PantechH9_Skip>(p);
}

void BBMgr_PantechH9_Skip::Initialize() {
    // The system block's pages are 2112 bytes of a 2048-byte main area's sectors.
    if (m_page_size * m_dev_word_size != 2048 || m_spare_sz_words * m_dev_word_size < 64) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    SFValueGetPrivate(m_sBootDMSSSize, &m_dwBootDMSSBlocks, __LINE__, kFile);
    SFValueGetPrivate(m_sData1Size, &m_dwData1Blocks, __LINE__, kFile);
    SFValueGetPrivate(m_sData2Size, &m_dwData2Blocks, __LINE__, kFile);
    // The three limits keep each used part inside its area, so the deselected ranges below start
    // no later than the next area.
    if (m_dwBootDMSSBlocks > 384) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Too many bytes in Boot and DMSS Code");
        return;
    }
    if (m_dwData1Blocks > 640) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Data 1 Size too large");
        return;
    }
    if (m_dwData2Blocks > 1023) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Data 2 Size too large");
        return;
    }
    m_dwData1Start = 384;
    m_dwData2Start = 1024;
    m_dwData2End = 2047;
    BlockMap::Allocate(m_prog_api_p, m_pdwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
    // Only each area's used part is programmed; the areas' bounds are the device's blocks.
    const u32 last = m_dev_blocks - 1;
    // Both bounds are inclusive. A completely used area gives an empty range: 640 Data 1 blocks
    // ask for 1024 to 1023. The test against the last block ends the loop early on smaller
    // devices.
    auto deselect = [&](u32 first, u32 end) {
        for (u32 b = first; b <= end && b <= last; ++b)
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    };
    deselect(m_dwBootDMSSBlocks, m_dwData1Start - 1);
    deselect(m_dwData1Start + m_dwData1Blocks, m_dwData2Start - 1);
    deselect(m_dwData2Start + m_dwData2Blocks, m_dwData2End - 1);
    // A Boot and DMSS size of 0 has just deselected block 0, which carries the system block, so it
    // is selected again.
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, 0, true);
    m_prog_api_p->SectorSelectCommit();
    BadBlockMgr::Initialize();
    ose::dbgprintf("Initialize Function Out\n");
}

// Logical block 0 must have a physical block on each socket whose system image exists, because
// that image has nowhere else to go. A Boot and DMSS size of 0, for example, leaves it without
// one.
void BBMgr_PantechH9_Skip::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_pdwBlockMap, m_dev_blocks, logBlk, phys);
    if (logBlk != 0)
        return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (phys[i] == BlockMap::kUnmapped && m_pSysImage[i]) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "A bad block (unused) padding sector is being translated.");
            return;
        }
}

u32 BBMgr_PantechH9_Skip::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_PantechH9_Skip::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void BBMgr_PantechH9_Skip::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                       ImagePageInfo& window) {
    if (blk >= m_img_blocks || blk > NumBlocksProgGet() || page >= m_blk_sz_pages) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
    ose::dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", blk, page);
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 0 || page >= kSysPages)
        return;
    // One missing buffer keeps the image's page for all sockets, since per-socket mode needs a
    // pointer for each of them.
    for (int k = 0; k < MAX_SOCKET_NUM; ++k)
        if (!m_pSysImage[k])
            return; // not built: the base check failed; the image's page stands
    // The bad block lists differ between sockets, so each needs its own data.
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        data[k] = m_pSysImage[k] + m_full_page_sz_bytes * page;
        ose::dbgprintf("\n\n\n SKT num = %d\n\n", k);
        for (u32 off = 0; off < kSysPageBytes; off += 16) {
            // Offset and colon take 10 characters and sixteen bytes take 48, which with the
            // terminator is 59 of the 64 available.
            char line[16 * 3 + 16];
            int n = std::snprintf(line, sizeof line, "%08X :", off);
            for (u32 b = 0; b < 16; ++b)
                n += std::snprintf(line + n, sizeof line - u32(n), "%02X ", data[k][off + b]);
            ose::dbgprintf("%s\n", line);
        }
    }
}

// The base result, a stop the host asked for included, is returned as it is: the system
// block is built only after a clean check.
int BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    BMPBufferGenerate();
    return 0;
}

// The number picks the bad block list for a physical block: 383 gives 0, 384 gives 1 and 1024
// gives 2.
u32 BBMgr_PantechH9_Skip::getLogicalPartion(u32 blk) const {
    if (blk >= m_dwData2Start)
        return 2;
    return blk >= m_dwData1Start ? 1 : 0;
}

// The order per socket matters: filling sets the list counts to 0, mapping appends the bad blocks,
// and encoding must come last because it copies the finished parameters. add_bad_block writes
// through m_pCurSysParam, so that is set before mapping.
void BBMgr_PantechH9_Skip::BMPBufferGenerate() {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        init_system_block(i);
        if (!m_pSysParam[i] || !m_pSysImage[i])
            return;
        m_pCurSysParam = m_pSysParam[i];
        fill_h9_system_parameters();
        MapBlocks(i);
        gen_nand_system_block_image(i);
    }
}

// The buffers are allocated once and reused when the check runs again; the refill with 0xFF
// removes the previous lists. It also leaves the page bytes behind the four sectors blank.
void BBMgr_PantechH9_Skip::init_system_block(int socket) {
    if (!m_pSysParam[socket] && !m_pSysImage[socket]) {
        m_pSysParam[socket] = static_cast<u8*>(m_prog_api_p->Malloc(kSysParamBytes));
        m_pSysImage[socket] = static_cast<u8*>(m_prog_api_p->Malloc(kSysPages * m_full_page_sz_bytes));
        if (!m_pSysParam[socket] || !m_pSysImage[socket]) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return;
        }
    }
    std::memset(m_pSysParam[socket], 0xFF, kSysParamBytes);
    std::memset(m_pSysImage[socket], 0xFF, kSysPages * m_full_page_sz_bytes);
}

void BBMgr_PantechH9_Skip::fill_h9_system_parameters() {
    u8* p = m_pCurSysParam;
    // The size includes the terminating zero, unlike the 8-byte id below, which the count follows
    // directly.
    std::memcpy(p, kSysVer, sizeof kSysVer);
    std::memcpy(p + 0x3E00, kSysVer, sizeof kSysVer);
    const u32 words[][2] = {{0x200, 3},     {0x204, 13},         {0x208, 11},         {0x210, 0x00010001},
                            {0x214, 16},    {0x218, 6128},       {0x2B4, 0x00010001}, {0x2B8, 6144},
                            {0x2BC, 10240}, {0x358, 0x00010001}, {0x35C, 16384},      {0x360, 16384}};
    for (const auto& w : words)
        StoreLE32(p + w[0], w[1]);
    for (u32 a = 0; a < 3; ++a) {
        std::memcpy(p + kListBase + kListStride * a, kNfsId, 8);
        // After the 0xFF fill the count would read 0xFFFFFFFF, and add_bad_block would take the
        // list for full.
        StoreLE32(p + kListBase + 8 + kListStride * a, 0);
        std::memcpy(p + kListEnd + kListStride * a, kNfsId, 8);
    }
}

// A list holds at most kListMax entries; one more bad block would overwrite its end marker.
void BBMgr_PantechH9_Skip::add_bad_block(u32 area, u32 blk) {
    ose::dbgprintf("add_bad_block drive = %d, bad_block = %d\n", area, blk);
    // For area 0 the count is at 0x0A08 and the entries start at 0x0A0C, which leaves room for 507
    // before the end marker at 0x11F8.
    u8* count = m_pCurSysParam + kListBase + 8 + kListStride * area;
    const u32 n = LoadLE32(count);
    if (n >= kListMax)
        return;
    // Entries are block numbers times 16, so bad block 400 is stored as 6400.
    StoreLE32(count + 4 + 4 * n, blk * 16);
    StoreLE32(count, n + 1);
}

// Maps count logical blocks from first onto good physical blocks in rising order and returns the
// physical block after the last one used. With first 384, count 3 and block 385 bad, the map is
// 384, 386, 387, block 385 is listed and 388 is returned. Bad blocks behind the last one placed
// are not listed.
u32 BBMgr_PantechH9_Skip::MapArea(int socket, u32 first, u32 count) {
    u32* map = m_pdwBlockMap[socket];
    u32 phys = first;
    for (u32 l = first; l < first + count && l < m_dev_blocks; ++l) {
        while (phys < m_dev_blocks && IsListedBad(socket, phys)) {
            add_bad_block(getLogicalPartion(phys), phys);
            ++phys;
        }
        // Past the device's end the block stays unmapped, but phys keeps rising so that the result
        // still shows how far the area ran over.
        map[l] = phys < m_dev_blocks ? phys : BlockMap::kUnmapped;
        ++phys;
    }
    return phys;
}

void BBMgr_PantechH9_Skip::MapBlocks(int socket) {
    ose::dbgprintf("MapBlocks Function In Socket Count = %d\n", socket);
    BlockMap::Clear(m_pdwBlockMap[socket], m_dev_blocks);
    // A result equal to the next area's start still fits: 383 blocks with one bad end at 384,
    // while 384 blocks with one bad end at 385 and are refused.
    if (MapArea(socket, 0, m_dwBootDMSSBlocks) > m_dwData1Start ||
        MapArea(socket, m_dwData1Start, m_dwData1Blocks) > m_dwData2Start) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Device Block in block map exceeds device FS start.");
        return;
    }
    // Data 2 is mapped up to the programmed block count, not by its size parameter.
    const u32 prog = NumBlocksProgGet();
    if (prog > m_dwData2Start)
        MapArea(socket, m_dwData2Start, prog - m_dwData2Start);
}

// Turns each 2048-byte parameter page into four 528-byte sectors packed without gaps, so sector
// data runs on into the page's spare area.
void BBMgr_PantechH9_Skip::gen_nand_system_block_image(int socket) {
    const u8* param = m_pSysParam[socket];
    for (u32 p = 0; p < kSysPages; ++p) {
        for (u32 c = 0; c < 4; ++c) {
            u8 source[kSectorData];
            std::memcpy(source, param + 2048 * p + 512 * c, 512);
            std::memset(source + 512, 0xFF, 8);
            // Sector 3 starts at page offset 1584, so parameter byte 2000, its byte 464, lands on
            // offset 2048, the first spare byte. The first two pages repeat those four bytes
            // behind the data of sector 0.
            if (c == 0 && p < 2)
                std::memcpy(source + 512, param + 2048 * p + 2000, 4);
            u8* sector = m_pSysImage[socket] + m_full_page_sz_bytes * p + kSectorBytes * c;
            // Reverses the bytes in each 32-bit group: 4F 4B 4E 46 becomes 46 4E 4B 4F.
            for (u32 g = 0; g < kSectorData; g += 4)
                for (u32 b = 0; b < 4; ++b)
                    sector[g + b] = source[g + 3 - b];
            // The ECC is computed over the reversed bytes, as they go to the device, so it has to
            // follow the swap.
            shm_gen_ecc520(sector, sector + kSectorData);
        }
    }
}
