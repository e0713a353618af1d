/*
 * Skips bad blocks as BBMgr_Skip does, but replaces page 0 of logical block 0 with a partition
 * head made for each socket. Initialize reads and checks the partition settings and allocates the
 * buffers. BadBlocksReadNotify then builds the heads, because their addresses depend on where each
 * socket's bad blocks lie, and PageDataGet wraps a head into a full page with parity when that
 * page is asked for. The calls must come in this order: until the first notification the head
 * buffer holds only zeros.
 */
#include "badblock/skip/BBMgr_Skip_Avaya.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_Avaya";
const u32 kHeadMagic = 0xB005F1AD;
// Name j labels partition index j, so the order is part of the head. A name starts at byte 12 of a
// 28-byte entry, which leaves 16 bytes, or 15 characters and a zero.
const char* const kHeadNames[BBMgr_Skip_Avaya::kHeadEntries] = {"boot1", "boot2", "ctrl",  "nvdata", "k0",
                                                                "k1",    "root0", "root1", "AvayaFS"};
const u32 kQuarterBytes = 512;
// With 64 spare bytes each quarter owns 16, and offset 3 plus 13 fills it exactly; a longer parity
// would run into the next quarter's bytes.
const u32 kParityBytes = 13;

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_Avaya_Register, "Skip Avaya", 267, kFile, BBMgr_Skip_Avaya::Construct)

BBMgr_Skip_Avaya::BBMgr_Skip_Avaya(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_blocksize(0), m_pPartHead(nullptr) {
    for (u32 p = 0; p < kPartitions; ++p) {
        m_dwPartitionStart[p] = m_dwPartitionEnd[p] = PartitionTable::kUnused;
        m_dwPartitionLength[p] = m_dwPartitionSize[p] = m_dwPartitionGap[p] = 0;
    }
}

BBMgr_Skip_Avaya::~BBMgr_Skip_Avaya() {
    m_headPages.Release(m_prog_api_p);
    if (m_pPartHead)
        m_prog_api_p->Free(m_pPartHead);
    m_pPartHead = nullptr;
    ose::dbgprintf("BBMgr_Skip: dtor\n");
}

BadBlockMgr* BBMgr_Skip_Avaya::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_Avaya>(p);
}

// The head is built from partitions 1-9, and the gaps and translations read every used
// partition's blocks: a table that would send either beyond the device, or the gaps round
// the block numbers, is refused before any selection changes.
void BBMgr_Skip_Avaya::CheckTable() {
    for (u32 p = 0; p < kPartitions; ++p) {
        const bool used = m_dwPartitionStart[p] != PartitionTable::kUnused;
        if ((p < kHeadEntries && !used) || (used && m_dwPartitionStart[p] > m_dwPartitionEnd[p])) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition Start Address is invalid value.");
            return;
        }
        if (!used)
            continue;
        if (m_dwPartitionEnd[p] >= m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition End Address exceeds device size.");
            return;
        }
        // Both ends belong to the partition: blocks 4 to 7 make a size of 4, and a length up to 4
        // passes. The subtraction cannot wrap, since start and end were compared above.
        m_dwPartitionSize[p] = m_dwPartitionEnd[p] - m_dwPartitionStart[p] + 1;
        if (m_dwPartitionLength[p] > m_dwPartitionSize[p]) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition Length is invalid value.");
            return;
        }
    }
    for (u32 k = 0; k + 1 < kPartitions; ++k) {
        if (m_dwPartitionStart[k] == PartitionTable::kUnused ||
            m_dwPartitionStart[k + 1] == PartitionTable::kUnused)
            continue;
        // GenerateHead derives each address from the end of the partition before, so a hole in the
        // table would be counted into the next partition. If one ends at block 3, the next must
        // start at 4.
        if (m_dwPartitionStart[k + 1] == m_dwPartitionEnd[k] + 1)
            continue;
        m_prog_api_p->EventLogPost("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!");
        char msg[120];
        std::snprintf(msg, sizeof msg, "Partition %d start %d not contiguous with Parition %d end %d\n",
                      int(k + 1), int(m_dwPartitionStart[k + 1]), int(k), int(m_dwPartitionEnd[k]));
        m_prog_api_p->EventLogPost(msg);
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
}

void BBMgr_Skip_Avaya::Initialize() {
    BadBlockMgr::Initialize();
    // Four 512-byte quarters, each with its parity at (spare / 4) * q + 3.
    if (m_mainarea_sz_bytes != 4 * kQuarterBytes || m_spare_sz_bytes < 64) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    for (u32 p = 0; p < kPartitions; ++p) {
        u32 v = 0;
        m_dwPartitionStart[p] = m_prog_api_p->SFValueGet(Partitions::QmpName(p, Partitions::START), &v)
                                    ? v
                                    : PartitionTable::kUnused;
        m_dwPartitionEnd[p] = m_prog_api_p->SFValueGet(Partitions::QmpName(p, Partitions::END), &v)
                                  ? v
                                  : PartitionTable::kUnused;
        m_dwPartitionLength[p] =
            m_prog_api_p->SFValueGet(Partitions::QmpName(p, Partitions::LENGTH), &v) ? v : 0;
        m_dwPartitionSize[p] = 0;
    }
    CheckTable();
    PartitionSelection::ApplyGapRule(m_prog_api_p, Table(), m_dev_blocks, m_dwPartitionGap);
    // Main-area bytes only, without the spare: 64 pages of 2048 bytes give 0x20000. The head's
    // addresses and sizes are multiples of this.
    m_blocksize = m_blk_sz_pages * m_mainarea_sz_bytes;
    ose::dbgprintf("m_blocksize = 0x%X\n", m_blocksize);
    // Block 0 carries the head page, so it is selected for programming after the gap rule has been
    // applied.
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, 0, true);
    m_prog_api_p->SectorSelectCommit();
    // Allocated once and kept over later Initialize calls; the destructor frees it.
    if (!m_pPartHead) {
        m_pPartHead = static_cast<u8*>(m_prog_api_p->Malloc(kHeadAlloc));
        if (!m_pPartHead) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return;
        }
        std::memset(m_pPartHead, 0, kHeadAlloc);
    }
    m_headPages.AllocateFromHost(m_prog_api_p, m_full_page_sz_bytes + 100, ErrorSite{__LINE__, kFile});
}

int BBMgr_Skip_Avaya::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    // On a failure of the base call the heads are left as they were.
    if (result != 0)
        return result;
    GenerateHead();
    return 0;
}

void BBMgr_Skip_Avaya::GenerateHead() {
    if (!m_pPartHead)
        return;
    u32 starts[kHeadEntries][MAX_SOCKET_NUM];
    u32 ends[kHeadEntries][MAX_SOCKET_NUM];
    for (u32 j = 0; j < kHeadEntries; ++j) {
        BlockNumTranslate(m_dwPartitionStart[j], starts[j]);
        BlockNumTranslate(m_dwPartitionEnd[j], ends[j]);
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        u8* head = m_pPartHead + kHeadBytes * u32(i);
        std::memset(head, 0, kHeadBytes);
        StoreLE32(head, kHeadMagic);
        StoreLE32(head + 4, kHeadEntries);
        // The partitions follow one another, so each starts where the one before ends.
        u32 address = m_blocksize * starts[0][i];
        u32 size = 0;
        for (u32 j = 0; j < kHeadEntries; ++j) {
            u8* entry = head + 8 + 28 * j;
            // The size is still 0 in the first round, so partition 0 keeps its own translated
            // start.
            address += size;
            // The size runs to the physical end block and so includes skipped bad blocks. If
            // logical blocks 0 to 3 have physical block 2 bad, the end is block 4 and the size 5
            // blocks; the next partition starts at block 5. A bad block right after an end falls
            // to the next partition.
            size = m_blocksize * (ends[j][i] - address / m_blocksize + 1);
            StoreLE32(entry, address);
            // The length setting counts blocks; the head stores it in bytes, without any skipped
            // blocks.
            StoreLE32(entry + 4, m_blocksize * m_dwPartitionLength[j]);
            StoreLE32(entry + 8, size);
            std::memcpy(entry + 12, kHeadNames[j], std::strlen(kHeadNames[j]));
        }
    }
}

void BBMgr_Skip_Avaya::BuildHeadPage(int socket) {
    u8* page = m_headPages.Page(socket);
    // Bytes the head does not cover stay 0xFF, the erased state of flash. The parity below is
    // computed over this fill too, so the page must be complete first.
    std::memset(page, 0xFF, m_headPages.PageBytes());
    std::memcpy(page, Head(socket), kHeadBytes);
    u8* spare = page + m_mainarea_sz_bytes;
    spare[1] = 0x85;
    spare[2] = 0x19;
    // With 64 spare bytes the parities start at 3, 19, 35 and 51, clear of the two bytes set
    // above.
    for (u32 q = 0; q < 4; ++q)
        bch_ecc(page + kQuarterBytes * q, int(kQuarterBytes), spare + (m_spare_sz_bytes / 4) * q + 3,
                int(kParityBytes), 8);
}

void BBMgr_Skip_Avaya::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    // The image's page is the answer for every other page, and also for this one when a head
    // buffer is absent.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk != 0 || page != 0 || !m_pPartHead || !m_headPages.Page(0))
        return;
    // Each head holds its own socket's block addresses, so one page cannot serve all sockets. The
    // pages are rebuilt on each request from the stored heads.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        BuildHeadPage(i);
    m_headPages.Hand(0x0F, mode, data);
}
