/*
 * Maps the logical image onto good blocks for each socket and patches the boot-code pages whose
 * contents depend on that placement. Initialize reads the settings, partitions and slot numbers,
 * allocates the buffers and trims the program selection. BadBlocksReadNotify then fills a block
 * map per socket, and PageDataGet later writes values from those maps into copies of the image
 * pages. The feature mode decides which pages are generated, and the FMD version chooses between
 * the region mapping here and the Fmd5 methods. The order matters because the page builders read
 * what the earlier steps filled.
 */
#include "badblock/mediatek/BBMgr_MTK_WCT.h"

#include "ByteOrder.h"
#include "badblock/BBSchemeList.h"
#include "badblock/mediatek/MtkRegions.h"
#include "badblock/mediatek/MtkSpareLayout.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MTK_WCT";
constexpr u32 kUnused = 0xFFFFFFFF;
constexpr u32 kMinMainBytes = 512;
constexpr u32 kMsg = 128;
const char kNoFit[] = "Image Error: file system area does not fit.";
const char kBeyond[] = "Partition Address exceeds device size.";
// Boot header: per 64-byte chunk of the first 512 bytes six 16-bit entries at 50-61.
constexpr u32 kHeaderChunk = 64, kHeaderBytes = 512, kHeaderEntries = 50, kHeaderBlocks = 6;
// Super block: the header text; the space page's count, slots around the U-Image record,
// zeros and the sum of the 67 words before it; the list page's records and count.
const char kSuperHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
// Ten 12-byte slots from byte 8 end at 128, where the 16-byte U-Image record sits. The other four
// run from 144 to 192, and the zeros then reach up to the sum at 268.
constexpr u32 kSpaceCount = 4, kSpaceSlots = 8, kSpaceUImage = 128, kSpaceSlots2 = 144, kSpaceZero = 192,
              kSpaceSum = 268, kSlotBytes = 12, kSlotsBeforeUImage = 10, kSpaceSlotCount = 14;
// Ten records of 16 bytes fill bytes 0-159, so the count follows directly at 160.
constexpr u32 kListRecords = 10, kListRecordBytes = 16, kListValue = 8, kListMark = 12, kListCount = 160;
const u8 kMarkEnfb[4] = {0x45, 0x4E, 0x46, 0x42};
const u8 kMarkResb[4] = {0x52, 0x45, 0x53, 0x42};
// Region table page: the region's value at two places.
// Feature mode 1: the extended header's page kind; the record's block-list fields (ten
// values from byte 32, the last block's at 72) and the boot-header word it is folded into.
constexpr u32 kPageExHeader = 0x100;
constexpr u32 kExFields = 32, kExFieldCount = 10, kExLast = 72, kHeaderFold = 24;

} // namespace

BB_SCHEME_FILE(BBMgr_MTK_WCT_Register, "MTK WCT/SE2/CS5 Style", 178, kFile, BBMgr_MTK_WCT::Construct)

BBMgr_MTK_WCT::BBMgr_MTK_WCT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset, bool debug)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                     dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwMainBytes(m_page_size * m_dev_word_size), m_debug(debug) {
    Debug("BBMgr_MTK_WCT: ctor\n");
}

// The raw buffers came from the host's Malloc and go back through its Free. Pointers are cleared
// as they are released.
BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
    Debug("BBMgr_MTK_WCT: dtor\n");
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    ReleaseFmd5();
    m_pPageBuf.Release(m_prog_api_p);
    BlockMap::Release(m_prog_api_p, m_BadBlksInRegion);
    if (m_pattern_data)
        m_prog_api_p->Free(m_pattern_data);
    m_pattern_data = nullptr;
    if (m_slots)
        m_prog_api_p->Free(m_slots);
    m_slots = nullptr;
    for (u8*& record : m_pExHeader) {
        if (record)
            m_prog_api_p->Free(record);
        record = nullptr;
    }
}

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MTK_WCT>(p);
}

// Methods that refuse return straight afterwards instead of relying on the throw to leave them.
void BBMgr_MTK_WCT::Refuse(u32 code, u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(code, line, SourceFile(), text);
}

// Exchanges the two bytes of each 16-bit word on x16 devices and does nothing on x8. Applying it
// twice restores the buffer, so PageDataGet can swap, let the builders write their fields in plain
// byte order, and swap back. An odd last byte stays in place.
void BBMgr_MTK_WCT::SwapBuff(u8* buf, u32 bytes) const {
    if (m_dev_word_size != 2)
        return;
    for (u32 i = 0; i + 1 < bytes; i += 2) {
        const u8 t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

// Reads one little-endian word at a byte offset of the image. The host receives the address of the
// pointer and may redirect it, so the data are taken from there and not from the local array. A
// failed or short read is refused and gives 0.
u32 BBMgr_MTK_WCT::ImageValue(u32 offset) {
    u8 bytes[4] = {};
    u8* at = bytes;
    if (offset > 0xFFFFFFFFu - 4 || m_prog_api_p->ImageBufGet(offset, &at, 4) < 4 || !at) {
        Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, "ImageBufGet Failed");
        return 0;
    }
    // Swapping works on a copy, so a buffer owned by the host is not changed.
    u8 v[4] = {at[0], at[1], at[2], at[3]};
    SwapBuff(v, 4);
    return LoadLE32(v);
}

// The steps build on each other: ReadPartitions settles the number of code partitions and, in mode
// 1, whether there is a file system. Allocate needs that and the block count from ReadParameters,
// and Select walks the finished partition table.
void BBMgr_MTK_WCT::Initialize() {
    BadBlockMgr::Initialize();
    Debug("BBMgr_MTK_WCT: Initialize\n");
    // Every generated page writes its fields into the first sector and codes it.
    if (m_dwMainBytes < kMinMainBytes)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Page Size is not supported");
    ReadParameters();
    ReadPartitions();
    if (m_dwFMDVersion == kFmd5)
        CheckFmd5Partitions();
    Allocate();
    Select();
    if (Mode() == 1)
        FinishMode1();
    Debug("end of BBMgr_MTK_WCT: Initialize\n");
}

void BBMgr_MTK_WCT::ReadParameters() {
    FlashProgAPI* api = m_prog_api_p;
    m_dwFMDVersion = m_dwECCVersion = m_Feature = m_dwMapTableOffset = 0;
    api->SFValueGet("FMD Version", &m_dwFMDVersion);
    api->SFValueGet("ECC Version", &m_dwECCVersion);
    api->SFValueGet("Feature set", &m_Feature);
    api->SFValueGet("Map Table Offset", &m_dwMapTableOffset);
    Debug("m_Feature = 0x%4X\n", unsigned(m_Feature));
    Debug("FMD Version = 0x%4X\n", unsigned(m_dwFMDVersion));
    m_FS_Start_L = m_FS_Start_P = m_dwFSPhysBlocks = m_logical_blk_num = 0;
    m_region_num = 0;
    if (Mode() == 1)
        return ReadExHeader();
    api->SFValueGet("FielSystem Start Block", &m_FS_Start_L);
    // All ones is the value that means no file system. The logical start then moves to the device
    // size, so comparisons with m_FS_Start_L treat every device block as code.
    m_bFSArea = m_FS_Start_L != kUnused;
    if (!m_bFSArea) {
        m_FS_Start_L = m_dev_blocks;
        return;
    }
    api->SFValueGet("FielSystem Start Physical Block", &m_FS_Start_P);
    api->SFValueGet("FileSystem Physical number of Blocks", &m_dwFSPhysBlocks);
    // Counts whole groups of 256 physical blocks; a remainder is dropped, so 1000 blocks give 3
    // regions.
    m_region_num = u16(m_dwFSPhysBlocks >> 8);
    if (m_dwFMDVersion == kFmd5)
        return ReadFmd5Parameters();
    // The region table pages are copied from the page that ends at the table.
    if (m_dwMapTableOffset < m_page_sz_bytes)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Invalid setting for \"Map Table Offset\"");
    // The word at the table offset is the number of data blocks. Their slot numbers follow it and
    // are read by ReadSlots.
    m_logical_blk_num = ImageValue(m_dwMapTableOffset);
    // Regions must fit the device, and the data plus one table block per region must fit the
    // image. A logical start of 300 with 700 data blocks and 3 regions needs 1003 image blocks.
    // The sums are 64 bits wide so that large settings cannot wrap and pass.
    const u64 phys = u64(m_FS_Start_P) + u64(kRegionBlocks) * m_region_num;
    const u64 image = u64(m_FS_Start_L) + m_logical_blk_num + m_region_num;
    if (phys > m_dev_blocks || image > NumBlocksProgGet() ||
        u64(m_logical_blk_num) > u64(kRegionSlots) * m_region_num)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, kNoFit);
}

void BBMgr_MTK_WCT::ReadPartitions() {
    FlashProgAPI* api = m_prog_api_p;
    u32 max = 0;
    api->SFValueGet("Max Partitions", &max);
    if (max == 0)
        return Refuse(ALG_ERR_CONFIG_E, SourceLine(457), "Image Error: Number of Partitions set to 0.");
    // The super block or list page lives in partition 1's first block, in mode 1 in
    // partition 2's: the table needs that partition.
    if (max > kPartitions || (max < 2 && (Mode() == 2 || Mode() == 3)) || (max < 3 && Mode() == 1))
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Invalid setting for \"Max Partitions\"");
    m_num_code_partitions = max;
    // Entries from max on are cleared too, so none keeps values from an earlier call.
    for (u32 i = 0; i < kPartitions; ++i) {
        m_dwPartitionStartBlock[i] = m_dwPartitionSize[i] = m_dwPartitionAttribute[i] = 0;
        m_dwPartitionMaxblocks[i] = 0;
    }
    for (u32 i = 0; i < max; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "MTK Partition %u Start", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionStartBlock[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Size", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionSize[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Attribute", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionAttribute[i]);
        std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", unsigned(i));
        api->SFValueGet(name, &m_dwPartitionMaxblocks[i]);
        Debug("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", int(i), unsigned(m_dwPartitionMaxblocks[i]),
              unsigned(m_dwPartitionAttribute[i] & 1u));
        // A start equal to the device size, or all ones, passes this test. The loop at the end
        // still refuses it for a code partition, so only file-system partitions can keep such a
        // start.
        if (m_dwPartitionStartBlock[i] > m_dev_blocks && m_dwPartitionStartBlock[i] != kUnused)
            return Refuse(ALG_ERR_CONFIG_E, SourceLine(481), kBeyond);
    }
    // Mode 1: the first partition marked as file system starts the file-system partitions.
    for (u32 i = 0; Mode() == 1 && i < max; ++i)
        if (m_dwPartitionAttribute[i] & kAttrFileSystem) {
            // The index of the first marked partition is also the number of code partitions before
            // it. Later partitions count as file system whatever their own attributes say.
            m_num_code_partitions = i;
            m_bFSArea = true;
            break;
        }
    // With fewer than three code partitions partition 2 starts the file system: the super
    // block is built only below it, so there is none.
    m_num_fs_partitions = max - m_num_code_partitions;
    Debug("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n", int(max),
          int(m_num_code_partitions), int(m_num_fs_partitions));
    // The maps are read for every code block and, with a block table, for the block
    // after the last one.
    for (u32 i = 0; i < m_num_code_partitions; ++i) {
        // A block table also names the block behind the partition. A partition at 10 with 5 blocks
        // and a table reads the map at block 15, so the device must have at least 16 blocks.
        const u64 end = u64(m_dwPartitionStartBlock[i]) + m_dwPartitionSize[i] +
                        (HasBlockTable(m_dwPartitionAttribute[i]) ? 1 : 0);
        if (m_dwPartitionStartBlock[i] >= m_dev_blocks || end > m_dev_blocks)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, kBeyond);
    }
}

void BBMgr_MTK_WCT::Allocate() {
    FlashProgAPI* api = m_prog_api_p;
    BlockMap::Allocate(api, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, SourceFile()});
    m_pPageBuf.AllocateFromHost(api, m_page_sz_bytes, ErrorSite{__LINE__, SourceFile()});
    if (m_dwFMDVersion == kFmd5)
        return AllocateFmd5();
    if (!m_pattern_data) {
        m_pattern_data = static_cast<u8*>(api->Malloc(m_page_sz_bytes));
        if (!m_pattern_data)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
    }
    // Starts as an erased page, which is what remains when the table offset leaves no room for a
    // page before it.
    std::memset(m_pattern_data, 0xFF, m_page_sz_bytes);
    Debug("Make m_pattern_data : %4X\n", unsigned(m_dwMapTableOffset));
    // Only a file system uses the pattern page; without one a short image is no fault.
    if (m_dwMapTableOffset >= m_page_sz_bytes) {
        u8* at = m_pattern_data;
        // The pattern is the image page that ends where the map table begins. The host may fill
        // the buffer or point at data of its own, and only the second case needs the copy below.
        const u32 got = api->ImageBufGet(m_dwMapTableOffset - m_page_sz_bytes, &at, m_page_sz_bytes);
        if (got == m_page_sz_bytes && at) {
            if (at != m_pattern_data)
                std::memcpy(m_pattern_data, at, m_page_sz_bytes);
        } else if (m_bFSArea) {
            return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, "ImageBufGet Failed");
        } else {
            // A failed read may have changed part of the buffer, so the erased pattern is
            // restored.
            std::memset(m_pattern_data, 0xFF, m_page_sz_bytes);
        }
    }
    if (!m_bFSArea)
        return;
    // Asks for at least one counter, so a region count of zero does not lead to an empty
    // allocation.
    const u32 regions = m_region_num ? m_region_num : 1;
    for (u32*& counters : m_BadBlksInRegion) {
        if (!counters)
            counters = static_cast<u32*>(api->Malloc(regions * u32(sizeof(u32))));
        if (!counters)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        for (u32 r = 0; r < regions; ++r)
            counters[r] = 0;
    }
    ReadSlots();
}

// Loads the slot number of each file-system data block. Number j lies at the table offset + 4 + 4
// * j: with the table at 0x20000, number 3 is read from 0x20010. An earlier array is freed first
// because the count may have changed. With no data blocks the pointer stays null.
void BBMgr_MTK_WCT::ReadSlots() {
    if (m_slots)
        m_prog_api_p->Free(m_slots);
    m_slots = nullptr;
    const u32 count = m_logical_blk_num;
    if (count == 0)
        return;
    m_slots = static_cast<u32*>(m_prog_api_p->Malloc(count * u32(sizeof(u32))));
    if (!m_slots)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
    // Bounds the end of the whole table once, so the 32-bit offsets in the loop cannot wrap.
    if (u64(m_dwMapTableOffset) + 4 + 4 * u64(count) > 0xFFFFFFFFull)
        return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, "ImageBufGet Failed");
    for (u32 j = 0; j < count; ++j) {
        m_slots[j] = ImageValue(m_dwMapTableOffset + 4 + 4 * j);
        // Slots ascend, so a region once left is not entered again.
        if (j > 0 && m_slots[j] <= m_slots[j - 1])
            return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, "Slot numbers are not in ascending order.");
    }
}

// Brings the host's selection in line with what will be programmed. Blocks below the first
// partition and gaps between partitions are cleared, while blocks that receive generated pages are
// switched on even if the host left them out.
void BBMgr_MTK_WCT::Select() {
    FlashProgAPI* api = m_prog_api_p;
    const u32 first = m_dwPartitionStartBlock[0];
    for (u32 b = 0; b < first && b < m_dev_blocks; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    api->SectorSelectCommit();
    if (m_bFSArea && m_dwFMDVersion == kFmd5) {
        // In feature mode 1 the file system starts with its first partition.
        if (Mode() == 1)
            m_FS_Start_L = m_dwPartitionStartBlock[m_num_code_partitions];
        MakeFSData();
    } else if (m_bFSArea) {
        // The logical numbers of the table blocks follow the data. With a start of 300, 700 data
        // blocks and 3 regions, blocks 1000-1002 are selected and everything from 1003 on is
        // cleared.
        const u32 tables = m_FS_Start_L + m_logical_blk_num;
        for (u32 k = 0; k < m_region_num; ++k) {
            api->SectorSelectSet(SELECT_MAP_PROGRAM, tables + k, true);
            Debug("pattern block %d programmed\n", int(tables + k));
        }
        api->SectorSelectCommit();
        for (u32 b = tables + m_region_num; b < m_dev_blocks; ++b)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
        api->SectorSelectCommit();
    }
    for (u32 i = 0; i < m_num_code_partitions; ++i) {
        const u32 start = m_dwPartitionStartBlock[i];
        // The first block can carry generated pages, so it is selected even for a partition of
        // size zero.
        api->SectorSelectSet(SELECT_MAP_PROGRAM, start, true);
        Debug("m_dwPartitionStartBlock %d programmed\n", int(start));
        const u32 end = start + m_dwPartitionSize[i];
        // The last code partition has its gap up to the file system. A partition at 10 with 4
        // blocks, followed by one at 20, gets blocks 14-19 cleared.
        const u32 next = i + 1 < m_num_code_partitions ? m_dwPartitionStartBlock[i + 1] : m_FS_Start_L;
        for (u32 b = end; b < next && b < m_dev_blocks; ++b)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
        if (end < next)
            Debug("part_end = %d ~ next_st = %d does not programmed\n", int(end), int(next));
        api->SectorSelectCommit();
    }
}

// Runs once the bad blocks are known: checks each socket against its limits, then builds the maps.
// Zero lets the job go on and any other result stops it. Refusals are collected, so the remaining
// sockets are still checked before the result is returned.
int BBMgr_MTK_WCT::BadBlocksReadNotify() {
    Debug("BBMgr_MTK_WCT: BadBlocksReadNotify\n");
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    bool refused = false;
    // Failures belong to one set of devices, so the mask starts empty for each new read.
    m_failedSockets = 0;
    // Mode 1 reads no physical file-system start: its area has no count to check.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        char line[kMsg];
        if (MtkRegions::LimitLine(*this, i, int(SocketNumChange(u32(i) + 1)), m_blk_bad_max, m_FS_Start_P,
                                  m_bFSArea && Mode() != 1 ? m_region_num : 0, m_logical_blk_num, line,
                                  sizeof line) &&
            !FailSocket(i, line))
            refused = true;
    }
    if (refused)
        return 1;
    const int mapped = m_dwFMDVersion == kFmd5 ? FMD5MapBlocks() : FMD4MapBlocks();
    // The extended headers store values from the maps, so they can be built only after mapping has
    // succeeded.
    if (mapped == 0 && Mode() == 1)
        BuildExHeaders();
    return mapped;
}

bool BBMgr_MTK_WCT::FailSocket(int s, const char* line) {
    return MtkRegions::FailSocketOnce(*m_prog_api_p, m_failedSockets, s, line);
}

// Rebuilds the map of each socket, code area first and then the file system. A socket that fails
// is left with what was mapped so far and the loop goes on; the result is 1 only when FailSocket
// did not accept a failure.
int BBMgr_MTK_WCT::FMD4MapBlocks() {
    bool refused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s])
            continue;
        BlockMap::Clear(m_dwBlockMap[s], m_dev_blocks);
        bool result = true, placed = false;
        if (!MapCodeArea(s, result, placed)) {
            refused = refused || !result;
            continue;
        }
        if (m_bFSArea && Mode() == 1) {
            // The file-system partitions of mode 1 are FMD 5 regions: nothing to map them by.
            if (!FailSocket(s, "Format 3 does not use FMD4x \n"))
                refused = true;
            continue;
        }
        // Checks that bad blocks have not pushed the code into the file system. With m_FS_Start_P
        // at 320, a last code block at 319 passes and one at 320 does not. The test is skipped
        // when no code block was placed, as there is nothing to compare.
        if (m_bFSArea && placed && !(m_failedSockets & (1u << s))) {
            // The last code block placed: the last fixed partition's, else the run's.
            u32 r = 0;
            for (u32 b = 0; b < m_FS_Start_L && b < m_dev_blocks; ++b)
                if (m_dwBlockMap[s][b] != BlockMap::kUnmapped)
                    r = m_dwBlockMap[s][b];
            // Region 0's table block is at m_FS_Start_P or after it.
            if (r >= m_FS_Start_P) {
                char line[kMsg];
                std::snprintf(line, sizeof line, "FS Image start after %d, on DUT%d, currently %d \n",
                              int(m_FS_Start_P), int(SocketNumChange(u32(s) + 1)), int(r));
                if (!FailSocket(s, line))
                    refused = true;
                continue;
            }
        }
        if (m_bFSArea && !MapFileSystem(s, result))
            refused = refused || !result;
    }
    return refused ? 1 : 0;
}

// Maps the code partitions in two stages: one skip run from the first partition on, then partition
// by partition from the first one with a reservation. False means this socket's placement stopped,
// and result then tells whether the job may continue without it. Mode 0 maps no code blocks.
bool BBMgr_MTK_WCT::MapCodeArea(int s, bool& result, bool& placed) {
    const u32 n = m_num_code_partitions;
    const u32* S = m_dwPartitionStartBlock;
    u32 end = m_FS_Start_L;
    u32 t = n;
    if (Mode() == 0)
        return true;
    if (Mode() == 2 || Mode() == 1) {
        // Looks for the first partition with a reservation, from partition 4 in mode 1 and from
        // partition 2 in mode 2. If there is none, t stays at n and the single run covers
        // everything up to the file system.
        t = Mode() == 1 ? 4 : 2;
        while (t < n && m_dwPartitionMaxblocks[t] == 0)
            ++t;
        if (t < n)
            end = S[t];
    }
    // Mode 1 leaves five good blocks out before partition 3, when that is a code partition.
    const u32 gapAt = Mode() == 1 && n > 3 ? S[3] : kUnused;
    for (u32 b = S[0]; b < end && b < m_dev_blocks; ++b) {
        // The walk index counts from the first partition's start. In mode 1, with partition 0 at 4
        // and partition 3 at 20, block 19 has index 15 and block 20 has index 21, so indices 16-20
        // are left out.
        const u32 p = SkipWalkSocket(*this, s, b - S[0] + (b >= gapAt ? 5 : 0), 0);
        if (p < m_dev_blocks) {
            m_dwBlockMap[s][b] = p;
            placed = true;
        }
    }
    if ((Mode() != 2 && Mode() != 1) || t >= n)
        return true;
    for (u32 p = t; p < n; ++p) {
        // The previous partition is checked before its end is used as the starting point of the
        // next one.
        if (!Overrun(s, p - 1, result))
            return false;
        const u32 prev = p - 1;
        const u32 max = m_dwPartitionMaxblocks[prev];
        // With a reservation the next partition starts behind all of it: a partition placed from
        // 50 with 16 reserved blocks puts the cursor at 66, however many it used. Without one the
        // cursor follows its last block.
        u32 c = max ? Value(s, S[prev]) + max : Value(s, S[prev] + m_dwPartitionSize[prev] - 1) + 1;
        if (!PlaceFromCursor(s, p, c, result))
            return false;
        placed = placed || m_dwPartitionSize[p] != 0;
    }
    // The last partition has no successor to check it in the loop, so it is checked here.
    return Overrun(s, n - 1, result);
}

// Takes the next good blocks from the cursor and leaves c one past the last block used. From 66
// with 3 blocks to place and 67 bad, it takes 66, 68 and 69 and leaves c at 70. Reaching the end
// of the device fails the socket.
bool BBMgr_MTK_WCT::PlaceFromCursor(int s, u32 p, u32& c, bool& result) {
    for (u32 m = 0; m < m_dwPartitionSize[p]; ++m) {
        while (c < m_dev_blocks && IsListedBad(s, c))
            ++c;
        if (c >= m_dev_blocks) {
            char line[kMsg];
            std::snprintf(line, sizeof line, "Partition %d overruns its reserved blocks on DUT%d \n", int(p),
                          int(SocketNumChange(u32(s) + 1)));
            result = FailSocket(s, line);
            return false;
        }
        m_dwBlockMap[s][m_dwPartitionStartBlock[p] + m] = c;
        ++c;
    }
    return true;
}

// A partition with reserved blocks must stay inside them: the next one starts after them.
bool BBMgr_MTK_WCT::Overrun(int s, u32 p, bool& result) {
    const u32 max = m_dwPartitionMaxblocks[p];
    if (m_dwPartitionSize[p] == 0 && max == 0)
        return true;
    const u32 first = Value(s, m_dwPartitionStartBlock[p]);
    const u32 last = Value(s, m_dwPartitionStartBlock[p] + m_dwPartitionSize[p] - 1);
    // The distance includes skipped bad blocks: 10 reserved blocks from 50 allow a last block of
    // 59 but not 60. An unmapped first or last block fails as well, and a reservation of zero sets
    // no limit.
    if (m_dwPartitionSize[p] != 0 && first != BlockMap::kUnmapped && last != BlockMap::kUnmapped &&
        (max == 0 || last - first < max))
        return true;
    char line[kMsg];
    std::snprintf(line, sizeof line, "Partition %d overruns its reserved blocks on DUT%d \n", int(p),
                  int(SocketNumChange(u32(s) + 1)));
    result = FailSocket(s, line);
    return false;
}

// Places table and data blocks region by region. The bad-block counts gathered here decide which
// region a slot belongs to, and RegionPage later writes them into the table pages, so both use the
// same numbers.
bool BBMgr_MTK_WCT::MapFileSystem(int s, bool& result) {
    u32* map = m_dwBlockMap[s];
    u32* bad = m_BadBlksInRegion[s];
    const u32 R = m_region_num;
    Debug("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", int(m_FS_Start_L),
          int(m_logical_blk_num), int(m_FS_Start_P));
    const u32 capacity = MtkRegions::CountBad(*this, s, m_FS_Start_P, R, bad);
    // Every region's table block is its first good block, whether data reach it or not.
    const u32 tables = m_FS_Start_L + m_logical_blk_num;
    // Table block k has the logical number that follows the data blocks by k, the same numbering
    // Select and PageDataGet use.
    for (u32 k = 0; k < R; ++k) {
        const u32 b = MtkRegions::TableBlock(*this, s, m_FS_Start_P, k);
        if (b != BlockMap::kUnmapped)
            map[tables + k] = b;
    }
    u32 cur = 0, cnt = 0;
    for (u32 j = 0; j < m_logical_blk_num; ++j) {
        const u32 v = m_slots[j];
        if (v >= capacity) {
            char line[kMsg];
            std::snprintf(line, sizeof line, "Slot %d of FS block %d is beyond the %d slots of DUT%d \n",
                          int(v), int(j), int(capacity), int(SocketNumChange(u32(s) + 1)));
            result = FailSocket(s, line);
            return false;
        }
        // The slot only selects the region. Within it the data blocks are packed in order, and cnt
        // is the number placed there so far; this works because ReadSlots insists on ascending
        // slots.
        const u32 k = MtkRegions::RegionOfSlot(bad, v);
        if (k > cur)
            cnt = 0;
        cur = k;
        ++cnt;
        // The (cnt + 1)-th good block of the region, its first being the table block.
        const u32 first = m_FS_Start_P + kRegionBlocks * k;
        // For a region starting at 1000 with 1001 bad, the table block is 1000, the first data
        // block (cnt 1) goes to 1002 and the second to 1003.
        u32 good = 0, b = first;
        for (; b - first < kRegionBlocks; ++b)
            if (!IsListedBad(s, b) && good++ == cnt)
                break;
        // A region without enough good blocks leaves this data block unmapped instead of running
        // into the next region.
        if (b - first < kRegionBlocks)
            map[m_FS_Start_L + j] = b;
    }
    return true;
}

void BBMgr_MTK_WCT::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
    if (phys[0] == BlockMap::kUnmapped)
        Debug("unused %d blk has called\n", int(logBlk));
}

// The page builders read placements through this method. A block beyond the device or a socket
// without a map gives kUnmapped, so there is no read outside the map.
u32 BBMgr_MTK_WCT::Value(int s, u32 logBlk) const {
    // Under FMD 5 the target's tables name map-table entries, not blocks.
    if (m_dwFMDVersion == kFmd5)
        return m_dwRemapIdx[s] && logBlk < m_dev_blocks ? m_dwRemapIdx[s][logBlk] : BlockMap::kUnmapped;
    return m_dwBlockMap[s] && logBlk < m_dev_blocks ? m_dwBlockMap[s][logBlk] : BlockMap::kUnmapped;
}

// Passes most image pages through unchanged and builds a separate copy for each socket when the
// page holds placement values. Page 0 of the first partition is tested first, so it is always the
// boot header, even where CodePageKind would name another kind.
void BBMgr_MTK_WCT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    const u8* image = data[0];
    if (!image || !m_pPageBuf.Page(0))
        return;
    u32 kind = PAGE_NONE;
    u32 k = kPartitions;
    if (blk == m_dwPartitionStartBlock[0] && page == 0) {
        kind = PAGE_HEADER;
    } else if (blk < m_FS_Start_L) {
        kind = CodePageKind(blk, page, k);
    } else if (m_dwFMDVersion == kFmd5) {
        kind = MappingPageKind(blk, page, k);
    } else if (m_bFSArea && page == 0 && blk - m_FS_Start_L >= m_logical_blk_num &&
               blk - m_FS_Start_L - m_logical_blk_num < m_region_num) {
        kind = PAGE_REGION;
        // Blocks below m_FS_Start_L went to an earlier branch and the count was tested before the
        // second subtraction, so these unsigned differences cannot wrap.
        k = blk - m_FS_Start_L - m_logical_blk_num;
    }
    if (kind == PAGE_NONE)
        return;
    const u32 bytes = m_pPageBuf.PageBytes();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* buf = m_pPageBuf.Page(s);
        // Each socket starts again from the source page, because the builders change the buffer
        // and the values differ between devices.
        std::memset(buf, 0xFF, bytes);
        std::memcpy(buf, kind == PAGE_REGION ? m_pattern_data : image, m_page_sz_bytes);
        SwapBuff(buf, bytes);
        switch (kind) {
        case PAGE_HEADER:
            // The record is folded in before BootHeader, which sets the spare as its last step; a
            // later change to the main bytes would no longer match it.
            if (Mode() == 1)
                FoldExHeader(s, buf);
            BootHeader(s, buf);
            break;
        case kPageExHeader:
            ExHeaderPage(s, buf, blk, page);
            SetSpare(buf, false, 0);
            break;
        case PAGE_SUPER:
            // The header page keeps the image's spare.
            std::memcpy(buf, kSuperHeader, sizeof kSuperHeader - 1);
            break;
        case PAGE_SPACE:
            MakeSpacePage(buf, s);
            break;
        case PAGE_LIST:
            MakeListPage(buf, s);
            break;
        case PAGE_TABLE:
            BlockTablePage(s, buf, k, page);
            break;
        case PAGE_MAPPING:
            MakeMappingTablePage(buf, s, page, k);
            break;
        default:
            RegionPage(s, buf, k);
            break;
        }
        SwapBuff(buf, bytes);
    }
    m_pPageBuf.Hand(0x0F, mode, data);
}

// Decides which generated page, if any, lies at this place in the code area. The fixed pages of
// the mode are tested first; block tables are considered only for partitions from first on, and in
// mode 0 for none. k is set to the partition when a table page is found.
u32 BBMgr_MTK_WCT::CodePageKind(u32 blk, u32 page, u32& k) const {
    u32 first = m_num_code_partitions;
    if (Mode() == 3) {
        if (blk == m_dwPartitionStartBlock[1] && page + 1 == m_blk_sz_pages)
            return PAGE_LIST;
        first = 2;
    } else if (Mode() == 2) {
        // Pages 0-2 become the header, space and list pages in turn. The addition needs these
        // three kinds to stay consecutive in the enumeration.
        if (blk == m_dwPartitionStartBlock[1] && page <= 2)
            return PAGE_SUPER + page;
        first = 3;
    } else if (Mode() == 1) {
        // The record's two blocks carry nothing else.
        if (blk == m_ex_header0 || blk == m_ex_header1)
            return ExHeaderKind(blk, page) ? kPageExHeader : PAGE_NONE;
        if (blk == m_dwPartitionStartBlock[2] && page <= 2)
            return PAGE_SUPER + page;
        first = 4;
    }
    // The last partition with this first block and a block table decides.
    k = kPartitions;
    for (u32 p = first; p < m_num_code_partitions; ++p)
        if (m_dwPartitionStartBlock[p] == blk && HasBlockTable(m_dwPartitionAttribute[p]))
            k = p;
    if (k >= kPartitions)
        return PAGE_NONE;
    const u32 shift = TableShift(k);
    // With 2048 main bytes a page holds 512 entries, so 600 blocks take table pages 0 and 1.
    // Exactly 512 blocks also claim page 1, where BlockTablePage finds no entry to write.
    if (page >= shift && u64(page - shift) * (m_dwMainBytes / 4) <= m_dwPartitionSize[k])
        return PAGE_TABLE;
    return PAGE_NONE;
}

// Has to follow the last change to the main bytes, since the spare is set from them. An ECC
// version other than 2 uses the first coding.
void BBMgr_MTK_WCT::SetSpare(u8* page, bool tablePage, int value) const {
    if (m_dwECCVersion == 2)
        SetSpareAreaValues_Ver2(*this, kMtkWctLayout, page, page + m_dwMainBytes, tablePage, value);
    else
        SetSpareAreaValues(*this, kMtkWctLayout, page, page + m_dwMainBytes, tablePage, value);
}

// Writes the places of the six blocks after the first one into each of the eight chunks. Entries
// that would reach partition 1 are 0: with partition 0 at 0 and partition 1 at 4, entries 1-3 are
// filled and 4-6 are 0.
void BBMgr_MTK_WCT::BootHeader(int s, u8* page) const {
    const u32 S0 = m_dwPartitionStartBlock[0];
    for (u32 c = 0; c < kHeaderBytes; c += kHeaderChunk)
        for (u32 j = 1; j <= kHeaderBlocks; ++j) {
            // Blocks, not the FMD 5 table entries that Value gives.
            const u32 phys =
                S0 + j < m_dwPartitionStartBlock[1] && m_dwBlockMap[s] ? m_dwBlockMap[s][S0 + j] : 0;
            StoreLE16(page + c + kHeaderEntries + 2 * (j - 1), u16(phys));
        }
    SetSpare(page, false, 0);
}

void BBMgr_MTK_WCT::MakeSpacePage(u8* page, int s) const {
    const SuperLayout L = SpaceLayout();
    StoreLE32(page + kSpaceCount, L.count);
    for (u32 j = 0; j < kSpaceSlotCount; ++j) {
        const u32 i = L.first + j;
        u8* at = j < kSlotsBeforeUImage ? page + kSpaceSlots + kSlotBytes * j
                                        : page + kSpaceSlots2 + kSlotBytes * (j - kSlotsBeforeUImage);
        u32 a = 0, b = 0, c = 0;
        if (i < L.bound && i != L.skip) {
            // The three values are the first block, the last block and the end of the reservation.
            // A partition at 50-55 with 16 reserved blocks gives 50, 55 and 65; without a
            // reservation the third repeats the second.
            const u32 S = m_dwPartitionStartBlock[i], Z = m_dwPartitionSize[i], M = m_dwPartitionMaxblocks[i];
            a = Value(s, S);
            b = Value(s, S + Z - 1);
            c = M ? a + M - 1 : b;
        }
        StoreLE32(at, a);
        StoreLE32(at + 4, b);
        StoreLE32(at + 8, c);
    }
    // Erased first, so a record that has no partition reads as all ones and not as leftover image
    // data.
    std::memset(page + kSpaceUImage, 0xFF, 16);
    for (u32 r = 0; r < 2; ++r) {
        const u32 i = L.record[r];
        if (i >= kPartitions)
            continue;
        const u32 S = m_dwPartitionStartBlock[i];
        StoreLE32(page + kSpaceUImage + 8 * r, Value(s, S));
        StoreLE32(page + kSpaceUImage + 8 * r + 4, Value(s, S + m_dwPartitionSize[i] - 1));
    }
    std::memset(page + kSpaceZero, 0, kSpaceSum - kSpaceZero);
    // Adds little-endian words modulo 2^32. All the fields it covers have to be in place by now.
    u32 sum = 0;
    for (u32 w = 0; w < kSpaceSum; w += 4)
        sum += LoadLE32(page + w);
    StoreLE32(page + kSpaceSum, sum);
    SetSpare(page, false, 0);
}

void BBMgr_MTK_WCT::MakeListPage(u8* page, int s) const {
    const SuperLayout L = ListLayout();
    const u32 first = L.first;
    // Mode 1 gives the first record no value of its own.
    auto written = [&](u32 i) { return i < L.bound && i != L.skip && !(Mode() == 1 && i == first); };
    for (u32 k = 0; k < kListRecords; ++k) {
        const u32 i = first + k;
        if (i == L.skip)
            continue;
        u8* at = page + kListRecordBytes * k;
        const u32 attr = i < kPartitions ? m_dwPartitionAttribute[i] : 0;
        // A record without a value of its own gets 0, but its mark below still follows the
        // partition's attribute. If both attributes are set, the block-table mark wins.
        StoreLE32(at + kListValue, written(i) ? Value(s, m_dwPartitionStartBlock[i]) : 0);
        if (attr & kAttrBlockTable)
            std::memcpy(at + kListMark, kMarkEnfb, sizeof kMarkEnfb);
        else if (attr & kAttrResb)
            std::memcpy(at + kListMark, kMarkResb, sizeof kMarkResb);
    }
    // Replaces the value of the first record, so it has to run after the loop that fills the
    // records. If several partitions carry the attribute, the last one decides.
    for (u32 i = first; i < first + kListRecords && i < kPartitions; ++i)
        if (written(i) && (m_dwPartitionAttribute[i] & kAttrFirstValue))
            StoreLE32(page + kListValue, Value(s, m_dwPartitionStartBlock[i]));
    StoreLE32(page + kListCount, L.count);
    SetSpare(page, false, 0);
}

// Entry e names logical block start + 1 + e, because the table itself occupies the partition's
// first block. With 512 entries a page and 600 blocks, the second table page holds entries
// 512-599, for blocks start + 513 to start + 600.
void BBMgr_MTK_WCT::BlockTablePage(int s, u8* page, u32 k, u32 p) const {
    const u32 q = m_dwMainBytes / 4;
    const u32 size = m_dwPartitionSize[k];
    const u64 first = u64(p - TableShift(k)) * q;
    const u64 last = first + q < size ? first + q : size;
    for (u64 e = first; e < last; ++e)
        StoreLE32(page + 4 * (e - first), Value(s, u32(m_dwPartitionStartBlock[k] + 1 + e)));
    SetSpare(page, false, 0);
}

// The value stored in the page is also handed to the spare coding, so both carry the same number.
// Without counters for the socket it is derived from 0.
void BBMgr_MTK_WCT::RegionPage(int s, u8* page, u32 r) const {
    const u32 value = MtkRegions::StoreRegionValue(page, m_BadBlksInRegion[s] ? m_BadBlksInRegion[s][r] : 0);
    SetSpare(page, true, int(value));
}

const char* BBMgr_MTK_WCT::SourceFile() const {
    return kFile;
}

// Formats only when debugging is on and cuts longer lines at 255 characters. The finished line
// goes out through a format of its own, so a percent sign in it is not interpreted again.
void BBMgr_MTK_WCT::Debug(const char* format, ...) const {
    if (!m_debug)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    ose::dbgprintf("%s", line);
}

bool BBMgr_MTK_WCT::HasBlockTable(u32 attr) const {
    return (attr & kAttrBlockTable) != 0;
}

// In mode 1 a partition can have its table begin in page 1, and page 0 then stays as the image has
// it. CodePageKind and BlockTablePage both use this shift and have to agree on it.
u32 BBMgr_MTK_WCT::TableShift(u32 k) const {
    return Mode() == 1 && (m_dwPartitionAttribute[k] & kAttrTableInPage1) ? 1 : 0;
}

void BBMgr_MTK_WCT::ReadExHeader() {
    FlashProgAPI* api = m_prog_api_p;
    u32 blocks = 0;
    m_ex_addr = 0;
    api->SFValueGet("Ex-Header Block", &blocks);
    api->SFValueGet("Ex-Header Addr", &m_ex_addr);
    // One setting packs both block numbers, the first in the low half: 0x00050004 gives blocks 4
    // and 5.
    m_ex_header0 = u16(blocks);
    m_ex_header1 = u16(blocks >> 16);
    Debug("m_ex_header0 = 0x%4X\n", unsigned(m_ex_header0));
    Debug("m_ex_header1 = 0x%4X\n", unsigned(m_ex_header1));
    Debug("m_ex_addr = 0x%4X\n", unsigned(m_ex_addr));
    // Assumes no file system for now. ReadPartitions turns it on when it meets a partition marked
    // as one.
    m_FS_Start_L = m_dev_blocks;
    m_bFSArea = false;
    // Both copies are written and the record is read from the first: each must be a block of
    // the device, the record inside its block's main areas.
    if (m_ex_header0 >= m_dev_blocks || m_ex_header1 >= m_dev_blocks)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Invalid setting for \"Ex-Header Block\"");
    // On x16 devices the record is swapped by 16-bit words of the page: it must start on one.
    if (u64(m_ex_addr) + kExHeaderBytes > u64(m_dwMainBytes) * m_blk_sz_pages ||
        (m_dev_word_size == 2 && (m_ex_addr & 1u)))
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Invalid setting for \"Ex-Header Addr\"");
    ExHeaderParamsRead();
}

// Provides an empty record for each socket, reusing buffers from an earlier call. BuildExHeaders
// fills them once the maps exist.
void BBMgr_MTK_WCT::FinishMode1() {
    for (u8*& record : m_pExHeader) {
        if (!record)
            record = static_cast<u8*>(m_prog_api_p->Malloc(kExHeaderBytes));
        if (!record)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        std::memset(record, 0, kExHeaderBytes);
    }
    CheckUImage();
}

// The loop leaves out the last code partition, the only one that may carry the U-Image attribute,
// because the layouts look for it only there. Writing the test as i + 1 keeps a count of zero from
// wrapping.
void BBMgr_MTK_WCT::CheckUImage() {
    for (u32 i = 0; i + 1 < m_num_code_partitions; ++i)
        if (m_dwPartitionAttribute[i] & kAttrUImage)
            return Refuse(ALG_ERR_CONFIG_E, 650, "U-Image is not the last code image");
}

// The address counts main bytes only, without spare. With 2048 main bytes, address 4000 is page 1
// at offset 1952; 96 bytes remain there, so a longer record continues in the next page.
bool BBMgr_MTK_WCT::ExHeaderPlace(u32& p0, u32& o) const {
    p0 = m_ex_addr / m_dwMainBytes;
    o = m_ex_addr - p0 * m_dwMainBytes;
    return o + kExHeaderBytes > m_dwMainBytes;
}

void BBMgr_MTK_WCT::GetExtBlkData(u8* record) {
    u32 p0 = 0, o = 0;
    const bool crosses = ExHeaderPlace(p0, o);
    const u64 block = u64(m_page_sz_bytes) * m_blk_sz_pages * m_ex_header0;
    const u32 head = crosses ? m_dwMainBytes - o : kExHeaderBytes;
    // What the image does not hold reads as erased.
    std::memset(record, 0xFF, kExHeaderBytes);
    // Pages in the image include their spare, so the second piece starts at the next page and not
    // right behind the first. With 2112-byte pages and 2048 main bytes, offset 1952 of page 1 lies
    // at 4064 in the block and the rest at 4224.
    const u64 at[2] = {block + u64(p0) * m_page_sz_bytes + o, block + u64(p0 + 1) * m_page_sz_bytes};
    const u32 len[2] = {head, kExHeaderBytes - head};
    u8* to[2] = {record, record + head};
    for (u32 piece = 0; piece < 2; ++piece) {
        if (!len[piece] || at[piece] > 0xFFFFFFFFull)
            continue;
        u8* dest = to[piece];
        const u32 got = m_prog_api_p->ImageBufGet(u32(at[piece]), &dest, len[piece]);
        if (dest && dest != to[piece] && got <= len[piece])
            std::memcpy(to[piece], dest, got);
    }
    // Swapped only after both pieces are joined. The start is even on x16 devices, so the byte
    // pairs line up with those of the page.
    SwapBuff(record, kExHeaderBytes);
}

// Lists up to ten placements from partition 1's start, or from block 0 when the first record block
// is 0, and stops at partition 1's last block. With partition 1 at 8 and 4 blocks long, four
// fields are written, the other six keep the image's bytes, and the last field names block 11.
void BBMgr_MTK_WCT::MakeExHeaderPage(u8* record, int s) const {
    const u32 S1 = m_dwPartitionStartBlock[1];
    const u32 F = m_ex_header0 != 0 ? S1 : 0;
    const u32 E = S1 + m_dwPartitionSize[1] - 1;
    for (u32 k = 0; k < kExFieldCount && u64(F) + k <= E; ++k)
        StoreLE32(record + kExFields + 4 * k, Value(s, F + k));
    StoreLE32(record + kExLast, Value(s, E));
}

// Each record is read from the image again before it is filled, so fields that are not written
// cannot keep values from the previous devices.
void BBMgr_MTK_WCT::BuildExHeaders() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pExHeader[s])
            continue;
        GetExtBlkData(m_pExHeader[s]);
        MakeExHeaderPage(m_pExHeader[s], s);
    }
}

const u8* BBMgr_MTK_WCT::BootRecord(int s) {
    return m_pExHeader[s];
}

// XORs the words of the record together and the result into one word of each chunk. A second pass
// over the same page would undo the first, so the page has to be a fresh copy of the image, as
// PageDataGet provides.
void BBMgr_MTK_WCT::FoldExHeader(int s, u8* page) {
    // Every chunk folds the same record: built once for the page.
    const u8* record = BootRecord(s);
    if (!record)
        return;
    u32 fold = 0;
    for (u32 w = 0; w < kExHeaderBytes; w += 4)
        fold ^= LoadLE32(record + w);
    for (u32 c = 0; c < kHeaderBytes; c += kHeaderChunk)
        StoreLE32(page + c + kHeaderFold, LoadLE32(page + c + kHeaderFold) ^ fold);
}

// Names the page the record starts in and the one that holds the byte after its end. These are the
// same page unless the record reaches the page end; if it ends exactly there, the next page is
// named too and ExHeaderPage copies no bytes into it.
bool BBMgr_MTK_WCT::ExHeaderKind(u32, u32 page) const {
    u32 p0 = 0, o = 0;
    ExHeaderPlace(p0, o);
    return page == p0 || page == (m_ex_addr + kExHeaderBytes) / m_dwMainBytes;
}

// Both copies carry the record read from the first block.
void BBMgr_MTK_WCT::ExHeaderPage(int s, u8* buf, u32, u32 page) {
    const u8* record = m_pExHeader[s];
    if (!record)
        return;
    u32 p0 = 0, o = 0;
    ExHeaderPlace(p0, o);
    // Splits the record at the same point as GetExtBlkData, so the part behind head belongs at the
    // start of the next page.
    const u32 head = std::min(kExHeaderBytes, m_dwMainBytes - o);
    if (page == p0)
        std::memcpy(buf + o, record, head);
    else
        std::memcpy(buf, record + head, kExHeaderBytes - head);
}

// Describes which partitions fill the slots of the space page. Slots start at partition 3 in mode
// 1 and at partition 2 otherwise, and kPartitions as a record or skip value stands for none.
BBMgr_MTK_WCT::SuperLayout BBMgr_MTK_WCT::SpaceLayout() const {
    const u32 n = m_num_code_partitions;
    const bool uImage = n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrUImage);
    SuperLayout L{Mode() == 1 ? 3u : 2u, n, 0, kPartitions, {uImage ? n - 1 : kPartitions, kPartitions}};
    // Mode 1 gives the U-Image only its own record, not a slot.
    if (Mode() == 1 && uImage)
        L.bound = n - 1;
    // The count matches the slots in use. In mode 1 with 7 code partitions, the last being the
    // U-Image, slots hold partitions 3-5 and the count is 7 - 4 = 3; without a U-Image they hold
    // 3-6 and it is 4. Too few partitions give 0 instead of wrapping.
    const u32 less = Mode() == 1 && uImage ? 4 : L.first;
    L.count = n > less ? n - less : 0;
    return L;
}

// Does the same for the list page, which starts at partition 1 in mode 3 and at partition 2
// otherwise, and has no separate U-Image record.
BBMgr_MTK_WCT::SuperLayout BBMgr_MTK_WCT::ListLayout() const {
    const u32 n = m_num_code_partitions;
    const bool uImage = n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrUImage);
    SuperLayout L{Mode() == 3 ? 1u : 2u, n, 0, kPartitions, {kPartitions, kPartitions}};
    if (Mode() == 1 && uImage)
        L.bound = n - 1;
    // In mode 1 with 7 code partitions and a U-Image, the list covers partitions 2-5 and the count
    // is 7 - 3 = 4. In mode 3 the same 7 partitions give 6.
    const u32 less = Mode() == 1 && uImage ? 3 : L.first;
    L.count = n > less ? n - less : 0;
    return L;
}
