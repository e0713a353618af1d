/*
 * Places an image of back-to-back partitions on the physical start blocks given by the job
 * settings. Initialize turns the byte settings into block ranges, refuses overlapping device
 * ranges and deselects image blocks that lie in no used partition. PartitionOf searches the three
 * arrays it fills, and BlockNumTranslate uses them to rebase an image block before the framework
 * skips bad blocks, so Initialize has to run before any translation.
 */
#include "badblock/mediatek/BBMgr_MTK_MTD_MP.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_MTK_MTD_MP";
constexpr u32 kMsg = 128;

} // namespace

BB_SCHEME_FILE(BBMgr_MTK_MTD_MP_Register, "MTK_MTD_MP", 213, kFile, BBMgr_MTK_MTD_MP::Construct)

BBMgr_MTK_MTD_MP::BBMgr_MTK_MTD_MP(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
}

BBMgr_MTK_MTD_MP::~BBMgr_MTK_MTD_MP() {
    ose::dbgprintf("BBMgr_MTK_MTD_MP: dtor\n");
}

BadBlockMgr* BBMgr_MTK_MTD_MP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK_MTD_MP>(p);
}

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    ose::dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    FlashProgAPI* api = m_prog_api_p;
    // Settings are in bytes and divided by the block's main-area size, rounding down. With
    // 2048-byte pages and 64 pages a block holds 131072 bytes, so a start of 0x500000 becomes
    // block 40.
    const u64 blockBytes = u64(m_mainarea_sz_bytes) * m_blk_sz_pages;
    u64 dataStart = 0;
    for (u32 i = 0; i < kPartitions; ++i) {
        char name[48];
        u32 value = 0;
        std::snprintf(name, sizeof name, "Partition %d Physical Start", int(i));
        const bool used = api->SFValueGet(name, &value);
        // A block size of zero marks the entry unused as well, which also keeps the division from
        // running on zero.
        m_dwPhyStartBlk[i] = used && blockBytes ? u32(value / blockBytes) : kUnused;
        value = 0;
        std::snprintf(name, sizeof name, "Partition %d Data Size", int(i));
        m_dwDataBlks[i] = api->SFValueGet(name, &value) && blockBytes ? u32(value / blockBytes) : 0;
        // Entries without a start still take their data's room in the image.
        m_dwDataStartBlk[i] = u32(dataStart);
        // Running sum of the sizes: data of 10, 5 and 20 blocks start at image blocks 0, 10 and
        // 15.
        dataStart += m_dwDataBlks[i];
        if (!used)
            continue;
        char line[kMsg];
        std::snprintf(line, sizeof line,
                      "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", int(i),
                      int(m_dwPhyStartBlk[i]), int(m_dwDataStartBlk[i]), int(m_dwDataBlks[i]));
        api->EventLogPost(line);
    }
    // Two partitions on the same device blocks would overwrite each other's data.
    for (u32 i = 0; i < kPartitions; ++i)
        for (u32 k = i + 1; k < kPartitions; ++k) {
            if (m_dwPhyStartBlk[i] == kUnused || m_dwPhyStartBlk[k] == kUnused || !m_dwDataBlks[i] ||
                !m_dwDataBlks[k])
                continue;
            const u64 a = m_dwPhyStartBlk[i], b = m_dwPhyStartBlk[k];
            // The ranges are half open, so neighbours may touch: with blocks 40-49 taken, a start
            // at 50 passes and one at 49 is refused.
            if (a < b + m_dwDataBlks[k] && b < a + m_dwDataBlks[i])
                return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Partition overlap.");
        }
    // This pass only clears selections. A block left selected outside the partitions would make
    // BlockNumTranslate throw.
    const u32 blocks = NumBlocksProgGet();
    for (u32 b = 0; b < blocks; ++b)
        if (api->SectorSelectGet(SELECT_MAP_PROGRAM, b) && PartitionOf(b) == kPartitions)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    api->SectorSelectCommit();
    api->EventLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    api->EventLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

u32 BBMgr_MTK_MTD_MP::PartitionOf(u32 logBlk) const {
    for (u32 j = 0; j < kPartitions; ++j)
        if (m_dwPhyStartBlk[j] != kUnused && logBlk >= m_dwDataStartBlk[j] &&
            u64(logBlk) < u64(m_dwDataStartBlk[j]) + m_dwDataBlks[j])
            return j;
    return kPartitions;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    const u32 j = PartitionOf(logBlk);
    if (j == kPartitions) {
        ose::dbgprintf("blk = #%d, doesn't belongs to any partition!\n", int(logBlk));
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 253, kFile, nullptr);
    }
    // Image block 12, in a partition whose data start at 10 and lie from device block 40, becomes
    // 42. The sum is 64 bits wide and is capped at m_dev_blocks, so a large start cannot wrap
    // round to a low block.
    const u64 start = u64(logBlk) - m_dwDataStartBlk[j] + m_dwPhyStartBlk[j];
    BlockNumTranslate_Skip(start < m_dev_blocks ? u32(start) : m_dev_blocks, phys, 0);
    // One socket pushed past the end of the device is enough to refuse the block for the whole
    // run.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (phys[i] < m_dev_blocks)
            continue;
        ose::dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                       int(logBlk), i, int(phys[i]), int(m_dev_blocks));
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 268, kFile, nullptr);
    }
}
