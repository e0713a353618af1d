/*
 * Writes a signature page and a per-socket bad-block table into the last logical block and maps
 * that block to the highest good block of each socket. Initialize checks the page layout and
 * allocates the pages before the base class starts. Once the bad blocks are read,
 * BadBlocksReadNotify rejects sockets with four bad blocks in a row and calls MapBlocks, which
 * builds the tables, maps the partitions and places the table block. PageDataGet later hands out
 * the finished pages. The code relies on each socket's bad-block list being in ascending order.
 */
#include "BBMgr_L5000_MPF_BBT.h"

#include "LM_Phapi.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_L5000_MPF_BBT";

// The controller's page: four chunks of 512 data bytes and their 7 check bytes, then 29
// spare bytes and theirs.
constexpr u32 kChunks = 4, kDataBytes = 512, kCheckBytes = 7, kChunkBytes = kDataBytes + kCheckBytes;
// The spare starts at 4 * 519 = 2076 and its checks at 2105, so the layout ends at 2112.
constexpr u32 kSpareAt = kChunks * kChunkBytes, kSpareBytes = 29, kSpareChecksAt = kSpareAt + kSpareBytes;
// 2048 + 64 = 2112 bytes, exactly what the chunks and the spare part need.
constexpr u32 kMainBytes = 2048, kLayoutSpare = 64;
// The table: two bytes a block, 256 blocks a chunk, the second byte 0x3F for a bad block.
constexpr u32 kEntriesPerChunk = 256, kTableBlocks = kChunks * kEntriesPerChunk;
constexpr u8 kBadEntry = 0x3F;
const u8 kMarker[4] = {0xBB, 0xBB, 0xAC, 0xAC};
// The table marker is at byte 2084, inside the 29 checked spare bytes. The last entry byte is 3 *
// 519 + 511 = 2068, so entries cannot reach it.
constexpr u32 kSignatureZeroAt = 3, kSignatureMarkerAt = 28, kTableMarkerAt = kSpareAt + 8;
// The table block must be one of the device's last four blocks.
constexpr u32 kTableArea = 4;

} // namespace

BB_SCHEME_FILE(BBMgr_L5000_MPF_BBT_Register, "L5000 Multiple Partition style", 117, kFile,
               BBMgr_L5000_MPF_BBT::Construct)

BBMgr_L5000_MPF_BBT::BBMgr_L5000_MPF_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                         u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                         u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                         u32 devMaxDataSize, u32 bbMarkOffset)
    : QmpSchemeBase(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                    dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_L5000_MPF_BBT: ctor\n");
}

// The pages came from the programmer's Malloc and go back through its Free. Either kind may be
// missing if allocation stopped early.
BBMgr_L5000_MPF_BBT::~BBMgr_L5000_MPF_BBT() {
    ose::dbgprintf("BBMgr_L5000_MPF_BBT: dtor\n");
    if (m_pbSignaturePage)
        m_prog_api_p->Free(m_pbSignaturePage);
    m_pbSignaturePage = nullptr;
    for (u8*& page : m_pbBBTPage) {
        if (page)
            m_prog_api_p->Free(page);
        page = nullptr;
    }
}

BadBlockMgr* BBMgr_L5000_MPF_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_L5000_MPF_BBT>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_L5000_MPF_BBT::Rules() const {
    static const SchemeRules rules{kFile,
                                   "Not enough blocks in partition %d on SKT %d \n",
                                   SMP_NAMES,
                                   false,
                                   true,
                                   4096,
                                   Partitions::END_UP_TO_DEVICE};
    return rules;
}

// Must run after the last change to the data and before any byte swap. Chunk 1, for example, has
// data at 519-1030 and its checks at 1031-1037.
void BBMgr_L5000_MPF_BBT::MakeSpare(u8* page) {
    for (u32 c = 0; c < kChunks; ++c)
        L5000ChunkChecks(page + kChunkBytes * c, kDataBytes, page + kChunkBytes * c + kDataBytes);
    L5000ChunkChecks(page + kSpareAt, kSpareBytes, page + kSpareChecksAt);
}

void BBMgr_L5000_MPF_BBT::Initialize() {
    // The chunks fill 2112 bytes of a 2048-byte main area and its spare: any other layout
    // would put the table where the controller does not read it, or past the page.
    if (m_page_size * m_dev_word_size != kMainBytes || m_spare_sz_bytes < kLayoutSpare) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    // AllocatePages has already reported the failure, and the base class is left uninitialized.
    if (!AllocatePages())
        return;
    QmpSchemeBase::Initialize();
    ose::dbgprintf("BBMgr_L5000_MPF_BBT: Initialize\n");
}

// Pages that already exist are kept, so a repeated call allocates only what is missing.
bool BBMgr_L5000_MPF_BBT::AllocatePages() {
    const u32 bytes = PageBytes();
    if (!m_pbSignaturePage) {
        ose::dbgprintf("Write the signature in the 1st page of the last block.\n");
        m_pbSignaturePage = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
        if (!m_pbSignaturePage) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return false;
        }
        std::memset(m_pbSignaturePage, 0xFF, bytes);
        m_pbSignaturePage[kSignatureZeroAt] = 0x00;
        std::memcpy(m_pbSignaturePage + kSignatureMarkerAt, kMarker, sizeof kMarker);
        // The checks are computed in byte order, so on a 16-bit device the swap has to follow
        // them.
        MakeSpare(m_pbSignaturePage);
        if (m_dev_word_size == 2)
            TableSlotCopy::SwapEndianBuff(m_pbSignaturePage, bytes);
    }
    for (u8*& page : m_pbBBTPage) {
        if (page)
            continue;
        ose::dbgprintf("Write the signature in the 2nd page of the last block.\n");
        page = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
        if (!page) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return false;
        }
        // This is only a starting state; BuildTablePage refills the whole page once the bad blocks
        // are known.
        std::memset(page, 0xFF, bytes);
        std::memcpy(page + kTableMarkerAt, kMarker, sizeof kMarker);
        L5000ChunkChecks(page + kSpareAt, kSpareBytes, page + kSpareChecksAt);
    }
    return true;
}

// The last logical block carries pages made here and not image data, so it is selected for
// programming whatever the user's selection says.
void BBMgr_L5000_MPF_BBT::SelectionApplied() {
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 1, true);
    m_prog_api_p->SectorSelectCommit();
}

void BBMgr_L5000_MPF_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                      ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // The table pages are allocated in index order and allocation stops at the first failure, so a
    // non-null last pointer means all of them exist.
    if (blk != m_dev_blocks - 1 || !m_pbSignaturePage || !m_pbBBTPage[MAX_SOCKET_NUM - 1])
        return;
    if (page == 0) {
        ose::dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 1st page\n");
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pbSignaturePage;
    } else if (page == 1) {
        ose::dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 2nd page\n");
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pbBBTPage[s];
    }
}

// With 10, 11, 12, 13 the run reaches 4 at the last entry; with 10, 11, 13, 14 it falls back to 1
// at block 13. A list of fewer than four entries gives false.
bool BBMgr_L5000_MPF_BBT::FourInARow(int s) const {
    const u32 listed = ListedBadBlocks(s);
    u32 run = 1;
    for (u32 e = 1; e < listed; ++e) {
        run = m_blk_bad_tbl[s][e].blk_num == m_blk_bad_tbl[s][e - 1].blk_num + 1 ? run + 1 : 1;
        if (run == 4)
            return true;
    }
    return false;
}

int BBMgr_L5000_MPF_BBT::BadBlocksReadNotify() {
    ose::dbgprintf("BBMgr_L5000_MPF_BBT: BadBlocksReadNotify\n");
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    int out = 0;
    // Every socket is examined before returning, so each one with such a run gets its own log
    // line.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!FourInARow(s))
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "There are 4 bad blocks straight on SKT %d \n",
                      int(SocketNumChange(u32(s) + 1)));
        m_prog_api_p->EventLogPost(line);
        // A result of 0 stops the job here with no mapping; any other result lets the remaining
        // sockets go on.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
            out = 1;
    }
    if (out)
        return 1;
    MapBlocks();
    return 0;
}

void BBMgr_L5000_MPF_BBT::BuildTablePage(int s) {
    u8* page = m_pbBBTPage[s];
    if (!page)
        return;
    // MapBlocks can run again, and without this fill the old entries and the old byte swap would
    // still be in the page.
    std::memset(page, 0xFF, PageBytes());
    std::memcpy(page + kTableMarkerAt, kMarker, sizeof kMarker);
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        // The table has no entry past its four chunks of 256.
        if (b >= kTableBlocks)
            continue;
        // Block 300 is entry 44 of chunk 1, so its byte is 519 + 2 * 44 + 1 = 608. The first byte
        // of the pair stays 0xFF.
        page[kChunkBytes * (b / kEntriesPerChunk) + 2 * (b % kEntriesPerChunk) + 1] = kBadEntry;
    }
    ose::dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : MakeSpare\n");
    MakeSpare(page);
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, PageBytes());
}

// Walks down from the last block while the highest remaining list entry is the candidate. With
// 1024 blocks and 1022 and 1023 bad, logical block 1023 maps to 1021.
bool BBMgr_L5000_MPF_BBT::PlaceTableBlock(int s) {
    u32* map = m_dwBlockMap[s];
    u32 candidate = m_dev_blocks - 1;
    // Replaces whatever the partition mapping left in this entry.
    map[candidate] = candidate;
    for (u32 e = ListedBadBlocks(s); e > 0 && m_blk_bad_tbl[s][e - 1].blk_num == candidate; --e) {
        --candidate;
        map[m_dev_blocks - 1] = candidate;
        // On 1024 blocks this is true once the candidate drops to 1019, that is, when 1020 to 1023
        // are all bad.
        if (candidate + kTableArea < m_dev_blocks) {
            char line[72];
            std::snprintf(line, sizeof line, "There is no block for the bad block table on SKT %d. \n",
                          int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(line);
            m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            return false;
        }
    }
    return true;
}

// Looks for a partition block that was mapped to the same physical block as the table, which
// happens when bad blocks push a partition up to the device's end.
void BBMgr_L5000_MPF_BBT::CheckOverlap(int s) {
    const u32* map = m_dwBlockMap[s];
    const u32 table = map[m_dev_blocks - 1];
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j))
            continue;
        const u32 first = m_dwPartitionStart[j];
        // The length is compared with the blocks that remain, because adding a very large length
        // to the start could wrap around. Start 1000 with length 0xFFFFFFFF ends at 1024 on a
        // 1024-block device.
        const u32 end =
            m_dwPartitionLength[j] < m_dev_blocks - first ? first + m_dwPartitionLength[j] : m_dev_blocks;
        // A partition that reaches the last logical block matches as well, since that entry is the
        // table block itself. The first match ends the check, so a socket is reported once.
        for (u32 l = first; l < end; ++l) {
            if (map[l] != table)
                continue;
            char line[80];
            std::snprintf(line, sizeof line, "Data block %d overlaps BBT block %d on SKT %d \n", int(l),
                          int(table), int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(line);
            m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            return;
        }
    }
}

void BBMgr_L5000_MPF_BBT::MapBlocks() {
    ose::dbgprintf("BBMgr_L5000_MPF_BBT: MapBlocks\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        BuildTablePage(s);
    // This has to come before PlaceTableBlock, which sets the last map entry, and before
    // CheckOverlap, which compares the finished partition maps with it.
    QmpSchemeBase::MapBlocks();
    // Read after the partitions are mapped, so a socket that left the mask by then gets no overlap
    // check.
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s])
            continue;
        // Placed for every socket, as the partitions are; only one still in the job fails.
        if (!PlaceTableBlock(s) || !(active & (1u << s)))
            continue;
        CheckOverlap(s);
    }
}
