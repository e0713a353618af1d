/*
 * Sets up a fixed two-partition layout, then keeps one logical-to-physical block map per socket
 * for it. Initialize works out the partition bounds and bad-block limits, tells the engine which
 * image blocks to program and allocates the maps. The maps are filled through BadBlocksReadNotify,
 * which hands MapBlocks on to run MapSocket for each socket that has a map. BlockNumTranslate then
 * only looks blocks up, so it needs both Initialize and a bad-block scan before it.
 */
#include "BBMgr_PhoenixSkipType.h"

#include "PartitionSelection.h"
#include "PartitionWalk.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/CheckedThenMapped.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_PhoenixSkipType";
const char kBuildTime[] = __DATE__ " " __TIME__;
constexpr u32 kBootBlocks = 8;
// Below this many spare blocks the file-system partition accepts only as many bad blocks.
constexpr u32 kFullSpare = 20;
} // namespace

BB_SCHEME_FILE(BBMgr_PhoenixSkipType_Register, "Mixed style Multiple Partition", 203, kFile,
               BBMgr_PhoenixSkipType::Construct)

BBMgr_PhoenixSkipType::BBMgr_PhoenixSkipType(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                             u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                             u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                             u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_PhoenixSkipType: construct\n");
}

BBMgr_PhoenixSkipType::~BBMgr_PhoenixSkipType() {
    ose::dbgprintf("BBMgr_PhoenixSkipType: dtor\n");
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
}

BadBlockMgr* BBMgr_PhoenixSkipType::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_PhoenixSkipType>(p);
}

void BBMgr_PhoenixSkipType::Initialize() {
    ose::dbgprintf("*******StdNand was built at %s*******************\n", kBuildTime);
    BadBlockMgr::Initialize();
    m_dwPartitionStart[0] = 0;
    // The partitions adjoin: boot is blocks 0 to 7 and the file system runs from 8 to the last
    // block, both ends inclusive.
    m_dwPartitionStart[1] = kBootBlocks;
    m_dwPartitionEnd[0] = kBootBlocks - 1;
    m_dwPartitionEnd[1] = m_dev_blocks - 1;
    m_dwPartitionLength[0] = kBootImageBlocks;
    // A provisional length, replaced below once the host's value has passed the range check.
    m_dwPartitionLength[1] = m_dev_blocks - m_blk_bad_max - kBootBlocks;
    // Eight boot blocks carry four image blocks, so four may be bad before the data no longer fit.
    m_dwPartitionMaxBB[0] = kBootImageBlocks;
    m_dwPartitionMaxBB[1] = m_blk_bad_max;
    // Without the length the selection below has no end: the scheme cannot go on.
    u32 length = 0;
    SFValueGetPrivate("Phoenix FileSystem Partition Length", &length, __LINE__, kFile);
    // A longer partition than the blocks after the boot area would wrap the spare count
    // and select past the device.
    if (m_dev_blocks < kBootBlocks || length > m_dev_blocks - kBootBlocks) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "the value of 'Phoenix FileSystem Partition Length' is over range!");
        // Leaving here skips the selection and the map allocation; MapBlocks passes over a socket
        // whose map is null.
        return;
    }
    m_dwPartitionLength[1] = length;
    // Blocks left over after the data. With 1024 device blocks and a length of 1000 this is 1023 -
    // 8 - 1000 + 1 = 16, below 20, so the limit becomes 16; with a length of 900 it is 116 and the
    // device's own maximum stands.
    const u32 spare = m_dwPartitionEnd[1] - m_dwPartitionStart[1] - length + 1;
    if (spare < kFullSpare)
        m_dwPartitionMaxBB[1] = spare;
    // The boot area's 4 image blocks and the partition's data are image blocks 0..N+3.
    const u32 lastData = length + kBootImageBlocks - 1;
    // For a length of 1000, image blocks 0 to 1003 are selected and 1004 to 1023 dropped. The
    // length check keeps lastData at least five below the block count, so the dropped range is
    // never empty.
    PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, 0, lastData);
    PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, lastData + 1, m_dev_blocks - 1);
    m_prog_api_p->SectorSelectCommit();
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile});
    if (m_dev_word_size == 2)
        m_prog_api_p->EventLogPost("Warning: Mixed style for 16bit device has not been implemented yet. Only "
                                   "support remapping function under 16bit mode.\n");
}

void BBMgr_PhoenixSkipType::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int BBMgr_PhoenixSkipType::BadBlocksReadNotify() {
    return CheckedThenMapped(*this, [this] { MapBlocks(); });
}

void BBMgr_PhoenixSkipType::MapBlocks() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (m_dwBlockMap[s])
            MapSocket(s);
}

void BBMgr_PhoenixSkipType::MapSocket(int s) {
    u32* map = m_dwBlockMap[s];
    BlockMap::Clear(map, m_dev_blocks);
    // Both counts are cleared before either partition is walked, so an early return below cannot
    // leave a count from the previous scan.
    for (u32 p = 0; p < kPartitions; ++p)
        m_dwPartitionBadBlks[s][p] = 0;
    for (u32 p = 0; p < kPartitions; ++p) {
        const u32 start = m_dwPartitionStart[p], end = m_dwPartitionEnd[p];
        m_dwPartitionBadBlks[s][p] = PartitionWalk::CountBadBlocks(*this, s, start, end);
        // A socket over the limit is reported but its mapping still goes on; exactly the limit is
        // accepted.
        if (m_dwPartitionBadBlks[s][p] > m_dwPartitionMaxBB[p])
            PartitionWalk::ReportShort(*this, s, p, "Not enough blocks in partition %d on skt %d \n");
        // For the file system this is 8 - 4 = 4: image block 4 goes to the first good block from 8
        // on. The boot partition must be walked first, because its walk also fills entries 4 to 7.
        const u32 firstLogical = p == 0 ? start : start - kBootImageBlocks;
        if (end >= m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                         "assert failed: endPart < m_dev_blocks");
            return;
        }
        // The subtraction is unsigned, so a start below the boot image count would wrap; the
        // signed cast turns that into a negative number the test can see.
        if (s32(firstLogical) < 0) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile, "assert failed: logBlock >= 0");
            return;
        }
        // The file-system walk writes over the boot walk's entries 4 to 7.
        PartitionWalk::MapPartitionFrom(*this, s, firstLogical, end, start, map);
    }
    // A cursor run past the device end leaves those blocks nowhere to go.
    for (u32 l = 0; l < m_dev_blocks; ++l)
        if (map[l] >= m_dev_blocks)
            map[l] = BlockMap::kUnmapped;
}
