/*
 * Maps logical to physical blocks separately for each socket and rewrites the image's boot control
 * block and bad-block page to match. Initialize reads the control block from the image, checks it
 * and finds the table block it names. NewDevicesNotify gives each socket a fresh copy, and
 * BadBlocksReadNotify fills m_dwBlockMap, patches the copies and checks the placement. PageDataGet
 * then serves the patched copies for the top four logical blocks and builds the bad-block page on
 * request, so it depends on all three having run in that order.
 */
#include "BBMgr_Skip_MX51.h"

#include "ByteOrder.h"
#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/BootTableCodes.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {
const char kFile[] = "..\\BBMgr_Skip_MX51";
const u8 kDpsSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};  // 0x400DB1B1 low byte first
const u8 kBadtSignature[4] = {0x42, 0x41, 0x44, 0x54}; // "BADT"
constexpr u32 kDescriptorCodes = 200;
constexpr u32 kSectorCoded = 524;
constexpr u32 kEccBytes = 14;
constexpr u32 kSectorBytes = kSectorCoded + kEccBytes; // 538
// Bytes 0 to 3 of the table page hold the signature and bytes 4 to 7 the count.
constexpr u32 kListStart = 8;
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_MX51_Register, "Skip_MX51", 177, kFile, BBMgr_Skip_MX51::Construct)

BBMgr_Skip_MX51::BBMgr_Skip_MX51(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_mainBytes(m_dev_word_size * m_page_size), m_spareBytes(m_dev_word_size * m_spare_sz_words),
      m_pageBytes(m_mainBytes + m_spareBytes), m_blockBytes(m_pageBytes * pagesPerBlock),
      m_specialMark(nullptr), m_dwBlockMap{}, m_bootEntry{}, m_workSpace(nullptr), m_badtBlk(0) {
    ose::dbgprintf("page pattern: %d + %d\n", int(m_mainBytes), int(m_spareBytes));
    u32 offset = 0;
    // With no setting, or one other than 0, 2 or 3, the marker offset stays as it was. The
    // accepted values become 0, 96 and 183, and only for pages of 4096 words.
    if (!m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset) ||
        (offset != 0 && offset != 2 && offset != 3))
        return;
    if (m_page_size != 4096) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Invalid setting for \"BB Marker Offset\"");
        return;
    }
    m_bbmark_offset = offset == 0 ? 0 : offset == 2 ? 96 : 183;
}

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
    ose::dbgprintf("BBMgr_Skip_MX51: dtor\n");
    m_tablePage.Release(m_prog_api_p);
    MarkDescriptor::Release(m_prog_api_p, m_specialMark);
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
}

BadBlockMgr* BBMgr_Skip_MX51::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_MX51>(p);
}

void BBMgr_Skip_MX51::Initialize() {
    BadBlockMgr::Initialize();
    if (m_mainBytes != 4096 || m_spareBytes != 224) {
        ose::dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
    }
    // Keeps x below at 1 or more, so the unsigned subtractions cannot wrap.
    if (m_dev_blocks < 4 + m_blk_bad_max + 1)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});

    // With 4096 blocks and 80 allowed bad, x is 4012 and top is 4092: blocks 4013 to 4091 are
    // deselected and 4093 to 4095 selected. Blocks x and top themselves keep the selection they
    // had.
    const u32 x = m_dev_blocks - m_blk_bad_max - 4, top = m_dev_blocks - 4;
    for (u32 b = x + 1; b < top; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    for (u32 b = top + 1; b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
    m_prog_api_p->SectorSelectCommit();

    // The image's control block and one copy per socket.
    u8* space = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&space);
    if (!space || u64(size) < u64(ControlBytes()) * (1 + MAX_SOCKET_NUM))
        return m_prog_api_p->ExceptionThrow(ALG_ERR_NO_MEMORY_E, __LINE__, kFile,
                                            "Work Space not large enough, check Database !!!");
    // Assigned only after the size check; the other methods take a null m_workSpace to mean there
    // is no control block to copy, patch or serve.
    m_workSpace = space;
    u8* dest = m_workSpace;
    // The image carries its control block at logical block top; PageDataGet later serves the
    // patched copies for all four top blocks.
    if (m_prog_api_p->ImageBufGet(top * m_blockBytes, &dest, ControlBytes()) < ControlBytes())
        return m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile, "ImageBufGet Failed");
    for (u32 i = 0; i < 4; ++i)
        if (m_workSpace[i] != kDpsSignature[i]) {
            m_prog_api_p->EventLogPost("Wrong DPS Signature in data file");
            ose::dbgprintf("Wrong DPS Signature.\n");
            return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        }

    bool found = false, valid = true;
    // Entries are 48 bytes apart from offset 96, so entry 2 has its value at 196 and its block at
    // 200. A value of 255 exempts an entry from the range check here and from translation in
    // PatchControlBlock.
    for (u32 j = 0; j < kEntries; ++j) {
        m_bootEntry[j].value = LoadLE32(m_workSpace + RawOffset(96 + 48 * j + 4));
        m_bootEntry[j].block = LoadLE32(m_workSpace + RawOffset(96 + 48 * j + 8));
        if (m_bootEntry[j].value != 255 && m_bootEntry[j].block >= m_dev_blocks)
            valid = false;
    }
    // The table block is the one named by the last entry before a zero block number: blocks 1, 5,
    // 9, 0 give 9. If no zero follows a non-zero block, the image is rejected. The result needs
    // its own range check, because an entry with value 255 has skipped the one above.
    for (u32 j = 1; j < kEntries && !found; ++j)
        if (m_bootEntry[j].block == 0 && m_bootEntry[j - 1].block != 0) {
            m_badtBlk = m_bootEntry[j - 1].block;
            found = true;
        }
    // Blocks the control block names are patched to physical blocks; one beyond the
    // device has none, and without a table block the page would go nowhere.
    if (!valid || !found || m_badtBlk >= m_dev_blocks)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, __LINE__, kFile,
                                            "Boot control block entry is not valid.");

    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "device data width specified neither 16 nor 8!?");
    if (!m_specialMark)
        m_specialMark = MarkDescriptor::Allocate(m_prog_api_p, kDescriptorCodes, kDescriptorCodes - 1,
                                                 ErrorSite{__LINE__, kFile});
    // The descriptor is kept across repeated calls, so entries from the previous one are cleared
    // first.
    MarkDescriptor::Clear(m_specialMark, kDescriptorCodes, kDescriptorCodes - 1);
    const u16 code = m_dev_word_size == 1 ? SPECIAL_BBMARK_LOW_ALL : SPECIAL_BBMARK_WORD_ALL;
    MarkDescriptor::Set(m_specialMark, kDescriptorCodes - 1, 0, code);
    if (m_page_size == (m_dev_word_size == 1 ? 512u : 256u))
        MarkDescriptor::Set(m_specialMark, kDescriptorCodes - 1, 5, code);
    u32 valid2 = 0, offset = 0;
    if (m_prog_api_p->SFValueGet("Special BB Mark Valid", &valid2) && valid2 != 0 &&
        m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset))
        MarkDescriptor::Set(m_specialMark, kDescriptorCodes - 1, offset, code);

    m_tablePage.AllocateFromHost(m_prog_api_p, m_pageBytes, ErrorSite{__LINE__, kFile},
                                 "No Enough memory allocated\n");
}

void BBMgr_Skip_MX51::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_workSpace)
        return;
    // PatchControlBlock edits these copies in place, while the first one in the work space keeps
    // the image's content.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        std::memcpy(ControlBlock(s), m_workSpace, ControlBytes());
}

// Requires a complete block map for socket s. The block numbers come from m_bootEntry and not from
// the copy, so patching the same copy again does not translate a number twice.
void BBMgr_Skip_MX51::PatchControlBlock(int s) {
    u8* c = ControlBlock(s);
    const u8 boot[4] = {0x02, 0x00, 0x00, 0xCB};
    std::memcpy(c + RawOffset(40), boot, sizeof boot);
    // The same logical block that Initialize calls x, given as this socket's physical block.
    StoreLE32(c + RawOffset(52), m_dwBlockMap[s][m_dev_blocks - m_blk_bad_max - 4]);
    StoreLE32(c + RawOffset(56), 1);
    StoreLE32(c + RawOffset(60), 1);
    StoreLE32(c + RawOffset(68), ListedBadBlocks(s));
    for (u32 j = 0; j < kEntries; ++j)
        if (m_bootEntry[j].value != 255)
            StoreLE32(c + RawOffset(96 + 48 * j + 8), m_dwBlockMap[s][m_bootEntry[j].block]);
    // The codes cover the fields patched above, so they are computed last. Sector 0 has its code
    // at 524 to 537, and sector 1 starts at 538 with its code at 1062.
    ECC_Skip_MX51_14BYTE(c, c + kSectorCoded);
    ECC_Skip_MX51_14BYTE(c + kSectorBytes, c + kSectorBytes + kSectorCoded);
}

// A selected bottom block placed on one of the top four would take two blocks' pages, and
// a list the table page cannot hold would run into its code.
int BBMgr_Skip_MX51::CheckSocket(int s) {
    char line[96];
    line[0] = 0;
    const int skt = int(SocketNumChange(u32(s) + 1));
    const u32 lowestTop = m_dwBlockMap[s][m_dev_blocks - 4];
    // The four top blocks run downwards, so the one for m_dev_blocks - 4 is the lowest. Deselected
    // logical blocks may land above it, since they are not programmed.
    for (u32 l = 0; l < m_dev_blocks - m_blk_bad_max && !line[0]; ++l) {
        const u32 phys = m_dwBlockMap[s][l];
        if (phys >= lowestTop && phys < m_dev_blocks && m_prog_api_p->SectorSelectGet(SELECT_MAP_PROGRAM, l))
            std::snprintf(line, sizeof line, "Data block %d overlaps BBT block %d on SKT %d \n", int(l),
                          int(phys), skt);
    }
    // The list has room for (524 - 8) / 4 = 129 entries; with 130 it would need 528 bytes.
    if (!line[0] && kListStart + 4 * u64(ListedBadBlocks(s)) > kSectorCoded)
        std::snprintf(line, sizeof line, "Too many bad blocks for the BADT page on SKT%d", skt);
    if (!line[0])
        return 0;
    m_prog_api_p->EventLogPost(line);
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0 ? 1 : 0;
}

int BBMgr_Skip_MX51::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_dwBlockMap[s])
            BlockMap::Clear(m_dwBlockMap[s], m_dev_blocks);
    for (u32 l = 0; l < m_dev_blocks - m_blk_bad_max; ++l) {
        u32 phys[4];
        // The base class walk is called by name because this class's own BlockNumTranslate reads
        // the very map being filled here.
        BBMgr_Skip::BlockNumTranslate(l, phys, 0);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (m_dwBlockMap[s])
                m_dwBlockMap[s][l] = phys[s];
    }
    int stop = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s])
            continue;
        const u32 listed = ListedBadBlocks(s);
        // Places the top four logical blocks from the end downwards, each moved below the bad
        // blocks at or above it. With 4096 blocks and 4092 and 4095 bad, logical 4095, 4094, 4093
        // and 4092 go to 4094, 4093, 4091 and 4090.
        for (u32 l = m_dev_blocks; l-- > m_dev_blocks - 4;) {
            u32 phys = l, bound = m_dev_blocks - 1, count;
            // Each round counts only the bad blocks in the stretch newly covered by the last move,
            // until there are none. For logical 4093 above, 4095 moves it to 4092, which is bad
            // too and moves it to 4091. The test against m_dev_blocks ends the walk if phys wraps
            // below zero.
            do {
                count = 0;
                for (u32 e = 0; e < listed; ++e) {
                    const u32 b = m_blk_bad_tbl[s][e].blk_num;
                    if (b >= phys && b <= bound)
                        ++count;
                }
                // Must be set before phys moves, or blocks already counted would count again.
                bound = phys - 1;
                phys -= count;
            } while (count != 0 && phys < m_dev_blocks);
            m_dwBlockMap[s][l] = phys;
        }
        // Comes after both parts of the map are filled, since the control block may name blocks in
        // either.
        if (m_workSpace)
            PatchControlBlock(s);
        if (CheckSocket(s))
            stop = 1;
    }
    return stop;
}

void BBMgr_Skip_MX51::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

void BBMgr_Skip_MX51::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // The patched control block replaces the image's first pages in all four top blocks, so they
    // carry the same content within a socket.
    if (blk + 4 >= m_dev_blocks && page < kControlPages && m_workSpace) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = ControlBlock(s) + page * m_pageBytes;
        return;
    }
    if (blk != m_badtBlk || page != 0 || !m_tablePage.Page(0))
        return;
    // Saved first because the loop overwrites data[0] on its first pass, while later sockets still
    // copy from the image page.
    const u8* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* t = m_tablePage.Page(s);
        std::memcpy(t, image, m_pageBytes);
        data[s] = t;
        // A socket without bad blocks gets the image's page unchanged, including its code.
        const u32 listed = ListedBadBlocks(s);
        if (listed == 0)
            continue;
        // The signature is expected from the image and not written here. If MisCompare returns 0
        // on a mismatch, the method ends before the list is filled in.
        for (u32 i = 0; i < 4; ++i) {
            if (t[i] == kBadtSignature[i])
                continue;
            char line[64];
            std::snprintf(line, sizeof line, "BBT Signature is not correct in SKT%d",
                          int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(line);
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
                return;
        }
        StoreLE32(t + 4, listed);
        // Bad blocks 5, 9 and 70 give a count of 3 at byte 4 and the numbers at bytes 8, 12 and
        // 16. The bound keeps the list out of the code bytes from 524 on.
        for (u32 e = 0; e < listed && kListStart + 4 * (e + 1) <= kSectorCoded; ++e)
            StoreLE32(t + kListStart + 4 * e, m_blk_bad_tbl[s][e].blk_num);
        // The count and list lie within the first 524 bytes, so only the first sector's code needs
        // renewing.
        ECC_Skip_MX51_14BYTE(t, t + kSectorCoded);
    }
}
