/*
 * Places a full-device image through one block map per socket: a skip from the bottom for the main
 * range, and a search down from the device's end for the last four blocks. Initialize allocates
 * the maps, deselects the reserve and reads the boot area into the work space. For each set of
 * devices NewDevicesNotify renews the socket copies, and BadBlocksReadNotify then fills the maps
 * and patches the copies from them. BlockNumTranslate and PageDataGet only look up what these
 * steps left behind, so they give a socket's real placement only afterwards.
 */
#include "badblock/skip/BBMgr_Skip_MX31.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/MarkOffsetParam.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_MX31";
constexpr u32 kTopBlocks = 4;
constexpr u32 kTopPages = 8;
constexpr u32 kEntries = 16;
constexpr u32 kEmptyEntry = 255;
const u8 kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
// The device's mark inside the main area on 2048-word pages.
constexpr u32 kMainAreaMarkOffset = 48;
// Header fields, 32-bit little-endian.
constexpr u32 kReserveField = 52, kCountField = 68;
// Twelve sectors of a quarter page each (pages 0-2) are re-protected.
constexpr u32 kEccSectors = 12, kEccData = 512, kEccOffset = 518, kEcc3Offset = 521;
// The same bit pattern that memset writes into the maps, so a block left unfilled and a block out
// of range give the same answer.
constexpr u32 kUnmapped = 0xFFFFFFFFu;

// Entry e: 48 bytes apart, 16 further on past the first 512 bytes.
u32 EntryOffset(u32 e) {
    // Entry 8 starts at 96 + 384 = 480 and stays there; entry 9 would start at 528 and moves to
    // 544. On a page of 2112 bytes the 16 bytes stepped over are the spare part of the first
    // 528-byte sector.
    const u32 o = 96 + 48 * e;
    return o > 512 ? o + 16 : o;
}

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_MX31_Register, "Skip_MX31", 134, kFile, BBMgr_Skip_MX31::Construct)

BBMgr_Skip_MX31::BBMgr_Skip_MX31(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwMainBytes(m_page_size * m_dev_word_size), m_dwSpareBytes(m_spare_sz_words * m_dev_word_size),
      m_dwPageBytes(m_dwMainBytes + m_dwSpareBytes),
      m_dwBlockBytes(m_dwPageBytes * m_blk_sz_pages), m_pdwBlockMap{}, m_dwPhysTmp{}, m_BootEntry{},
      m_pWorkspace(nullptr) {
    MarkOffsetParamApply(*this, kMainAreaMarkOffset, {91, kFile});
}

// The maps go back with the object.
BBMgr_Skip_MX31::~BBMgr_Skip_MX31() {
    ose::dbgprintf("BBMgr_Skip_MX31: dtor\n");
    for (u32*& map : m_pdwBlockMap) {
        if (map)
            m_prog_api_p->Free(map);
        map = nullptr;
    }
}

BadBlockMgr* BBMgr_Skip_MX31::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MX31>(p);
}

// The area and the four copies, eight whole pages each, live in the host's work space; an
// image that ends before the area is taken like a wrong signature.
void BBMgr_Skip_MX31::Initialize() {
    BadBlockMgr::Initialize();
    const u32 d = m_dev_blocks, m = m_blk_bad_max;
    for (u32*& map : m_pdwBlockMap) {
        if (map)
            continue;
        // One 32-bit physical block number for each logical block. A map kept from an earlier
        // Initialize is reused, since the device size is fixed at construction.
        map = static_cast<u32*>(m_prog_api_p->Malloc(4 * d));
        if (!map) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 140, kFile, "Malloc is not successful.");
            return;
        }
        std::memset(map, 0xFF, 4 * d);
    }
    // Deselects the reserve, blocks d - m - 4 to d - 5. With d = 1024 and m = 20 that is 1000 to
    // 1019, while 0 to 999 and 1020 to 1023 stay selected.
    for (u32 b = 0; b < d; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b,
                                      !(b + m + kTopBlocks >= d && b + kTopBlocks < d));
    m_prog_api_p->SectorSelectCommit();

    u8* space = nullptr;
    // Room is needed for the area as read plus one copy per socket. The product is formed in 64
    // bits so that it cannot wrap and pass the test.
    const u32 size = m_prog_api_p->WorkSpaceGet(&space);
    if (!space || u64(size) < u64(AreaBytes()) * (MAX_SOCKET_NUM + 1)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_NO_MEMORY_E, 152, kFile,
                                     "Work Space not large enough, check Database !!!");
        return;
    }
    m_pWorkspace = space;
    // The call gets the address of a separate pointer, so m_pWorkspace keeps the start of the
    // space whatever is done to dest.
    u8* dest = m_pWorkspace;
    const u32 got = m_prog_api_p->ImageBufGet(m_dwBlockBytes * (d - kTopBlocks), &dest, AreaBytes());
    if (got < AreaBytes() || std::memcmp(m_pWorkspace, kSignature, sizeof kSignature) != 0) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 161, kFile, nullptr);
        return;
    }
    for (u32 e = 0; e < kEntries; ++e) {
        // The image's logical numbers are kept apart from the copies, so that PatchCopy translates
        // from them for every new set of devices and not from numbers already patched.
        m_BootEntry[e].type = LoadLE32(m_pWorkspace + EntryOffset(e) + 4);
        m_BootEntry[e].block = LoadLE32(m_pWorkspace + EntryOffset(e) + 8);
    }
}

void BBMgr_Skip_MX31::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = m_pdwBlockMap[s] && logBlk < m_dev_blocks ? m_pdwBlockMap[s][logBlk] : kUnmapped;
}

// The engine walks every block; the host's selection decides what is programmed.
u32 BBMgr_Skip_MX31::NumBlocksProgGet() {
    return m_dev_blocks;
}

u32 BBMgr_Skip_MX31::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

// The same eight pages for each of the four top blocks.
void BBMgr_Skip_MX31::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    // Pages from 8 on in a top block take the base class's path like any other block. Adding
    // kTopBlocks to blk, not subtracting it from the device size, avoids an unsigned wrap.
    if (blk + kTopBlocks >= m_dev_blocks && blk < m_dev_blocks && page < kTopPages && m_pWorkspace) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = Copy(s) + page * m_dwPageBytes;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}

// Each power-up starts the copies from the image's bytes.
void BBMgr_Skip_MX31::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_pWorkspace)
        return;
    // Drops the block numbers and codes patched in for the previous devices.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        std::memcpy(Copy(s), m_pWorkspace, AreaBytes());
}

int BBMgr_Skip_MX31::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    // Leaves before the maps are cleared, so after a base class failure they still hold the
    // earlier contents.
    if (result != 0)
        return result;
    const u32 d = m_dev_blocks, m = m_blk_bad_max;
    for (u32* map : m_pdwBlockMap)
        std::memset(map, 0xFF, 4 * d);
    // Runs four blocks beyond the programmed range, because PatchCopy needs entry d - m - 4, the
    // first block of the reserve.
    for (u32 j = 0; j + m < d; ++j) {
        // The qualified call gets the plain skip placement; an unqualified one would reach this
        // class's override and read the map being filled.
        BBMgr_Skip::BlockNumTranslate(j, m_dwPhysTmp);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            m_pdwBlockMap[s][j] = m_dwPhysTmp[s];
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 listed = ListedBadBlocks(s);
        // Finds the good blocks from the top down. With d = 1024 and blocks 1023 and 1020 bad,
        // logical 1023 goes to 1022, 1022 to 1021, 1021 to 1019 and 1020 to 1018.
        for (u32 t = d - 1; t + kTopBlocks >= d; --t) {
            u32 phys = t, hi = d - 1, count;
            do {
                // Each pass counts only the bad blocks in the range added by the pass before, phys
                // to hi, and moves down by that many. For t = 1021 above, 1023 costs one step to
                // 1020, which is bad itself and costs another to 1019. A block listed twice would
                // count twice.
                count = 0;
                for (u32 e = 0; e < listed; ++e) {
                    const u32 b = m_blk_bad_tbl[s][e].blk_num;
                    if (b >= phys && b <= hi)
                        ++count;
                }
                hi = phys - 1;
                phys -= count;
            } while (count > 0);
            m_pdwBlockMap[s][t] = phys;
        }
    }
    // Has to follow the map loops, since the copies take their block numbers from the finished
    // maps.
    if (m_pWorkspace)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            PatchCopy(s);
    return 0;
}

// An entry whose block has no map entry (at or beyond the device) keeps the image's word.
void BBMgr_Skip_MX31::PatchCopy(int socket) {
    const u32 d = m_dev_blocks, m = m_blk_bad_max;
    u8* copy = Copy(socket);
    // The physical block where this socket's reserve begins, taken from the first logical block
    // behind the programmed range.
    StoreLE32(copy + kReserveField, m_pdwBlockMap[socket][d - m - kTopBlocks]);
    StoreLE32(copy + kCountField, ListedBadBlocks(socket));
    for (u32 e = 0; e < kEntries; ++e) {
        if (m_BootEntry[e].type == kEmptyEntry || m_BootEntry[e].block >= d)
            continue;
        StoreLE32(copy + EntryOffset(e) + 8, m_pdwBlockMap[socket][m_BootEntry[e].block]);
    }
    // The codes come last because they cover the bytes just patched. Four sectors make a page, so
    // a 2112-byte page gives sectors of 528 bytes: 512 of data and 16 of spare.
    const u32 sectorBytes = m_dwPageBytes / 4;
    for (u32 s = 0; s < kEccSectors; ++s) {
        u8* sector = copy + s * sectorBytes;
        const u32 ecc = make_ecc_512byte(sector);
        // Stored low byte first in sector bytes 518 to 520.
        sector[kEccOffset] = u8(ecc);
        sector[kEccOffset + 1] = u8(ecc >> 8);
        sector[kEccOffset + 2] = u8(ecc >> 16);
        // This code is computed from byte 512 on, just behind the data, and only its low 16 bits
        // are kept, in bytes 521 and 522.
        const u32 ecc3 = make_ecc_3byte(sector + kEccData);
        sector[kEcc3Offset] = u8(ecc3);
        sector[kEcc3Offset + 1] = u8(ecc3 >> 8);
    }
}
