// BBMgr_MTK_WCT under FMD 5: the code partitions after partition 0 and the file-system
// regions take their blocks from tables the image carries. Everything read from those
// tables is bounded before it is used: a table that names blocks beyond the device, runs
// past its own end or describes regions that do not fit ends the job, while a socket whose
// bad blocks leave a region without reserve blocks is failed alone.
#include "badblock/mediatek/BBMgr_MTK_WCT.h"

#include "ByteOrder.h"
#include "badblock/mediatek/MtkSpareLayout.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char kTablesBad[] = "Image Error: file system tables are not valid.";
constexpr u32 kMsg = 128;
// Region header fields (32-bit little-endian words) and the entry table after them.
constexpr u32 kHdrHeaderBlks = 0, kHdrGroups = 4, kHdrPhysBlks = 8, kHdrDataBlks = 12, kHdrRvdStart = 20,
              kHdrMapTableSize = 28, kHdrBytes = 48;
// An entry: the physical block above the group byte.
constexpr u32 kGroupMask = 0xFF, kBlockShift = 8;
// The mapping table ends in one 16-bit "next ordinal" field a group.
constexpr u32 kGroupFieldBytes = 16;
// The mapping-table pages carry no value in their spare.
constexpr MtkSpareLayout kMtkWctFmd5Layout = {true, 4, false};

} // namespace

void BBMgr_MTK_WCT::ReadFmd5Parameters() {
    m_logical_blk_num = ImageValue(m_dwMapTableOffset);
    if (u64(m_FS_Start_L) + m_logical_blk_num > m_dev_blocks)
        return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
}

void BBMgr_MTK_WCT::CheckFmd5Partitions() {
    // The map table is entered after partition 0's last block: it needs one.
    if (m_dwPartitionSize[0] == 0)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Invalid setting for \"MTK Partition 0 Size\"");
}

void BBMgr_MTK_WCT::AllocateFmd5() {
    FlashProgAPI* api = m_prog_api_p;
    BlockMap::Allocate(api, m_dwRemapIdx, m_dev_blocks, ErrorSite{__LINE__, SourceFile()});
    Debug("Make m_dwReMapIndex\n");
    if (!m_placed)
        m_placed = static_cast<u8*>(api->Malloc(m_dev_blocks));
    if (!m_placed)
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
    if (!m_bFSArea)
        return;
    const u32 records = m_blk_bad_max ? m_blk_bad_max : 1;
    for (FSRemapRec*& rec : m_pFSRemapRec) {
        if (!rec)
            rec = static_cast<FSRemapRec*>(api->Malloc(records * u32(sizeof(FSRemapRec))));
        if (!rec)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        std::memset(rec, 0xFF, records * sizeof(FSRemapRec));
    }
}

void BBMgr_MTK_WCT::ReleaseFmd5() {
    BlockMap::Release(m_prog_api_p, m_dwRemapIdx);
    for (FSRemapRec*& rec : m_pFSRemapRec) {
        if (rec)
            m_prog_api_p->Free(rec);
        rec = nullptr;
    }
    if (m_logical_remap_blk)
        m_prog_api_p->Free(m_logical_remap_blk);
    m_logical_remap_blk = nullptr;
    m_remapCapacity = 0;
    if (m_placed)
        m_prog_api_p->Free(m_placed);
    m_placed = nullptr;
}

u32 BBMgr_MTK_WCT::GetBlkDataInFile(u32 e) {
    // Counted over main areas: the spare areas of the pages before it are skipped.
    const u64 a = u64(m_dwMapTableOffset) + 4 + 4 * u64(e);
    const u64 raw = a + (a / m_dwMainBytes) * (m_page_sz_bytes - m_dwMainBytes);
    const u64 blockBytes = u64(m_page_sz_bytes) * m_blk_sz_pages;
    if (raw / blockBytes >= m_dev_blocks || raw > 0xFFFFFFFFull - 4) {
        Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
        return 0;
    }
    return ImageValue(u32(raw));
}

BBMgr_MTK_WCT::RegionHeader BBMgr_MTK_WCT::ReadRegion(u32 h, u64 end) {
    const u64 blockBytes = u64(m_page_sz_bytes) * m_blk_sz_pages;
    const u64 base = u64(h) * blockBytes;
    RegionHeader r{};
    r.h = h;
    if (h >= m_dev_blocks || base + kHdrBytes > 0xFFFFFFFFull) {
        Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
        return r;
    }
    r.headerBlks = ImageValue(u32(base + kHdrHeaderBlks));
    r.groups = ImageValue(u32(base + kHdrGroups));
    r.physBlks = ImageValue(u32(base + kHdrPhysBlks));
    r.dataBlks = ImageValue(u32(base + kHdrDataBlks));
    r.rvdStart = ImageValue(u32(base + kHdrRvdStart));
    r.mapTableSize = ImageValue(u32(base + kHdrMapTableSize));
    Debug("region %d: HeaderBlkNum = %d, GroupNum = %d, PhysicalBlkNum = %d, DataBlknum = %d\n",
                   int(h), int(r.headerBlks), int(r.groups), int(r.physBlks), int(r.dataBlks));
    const u64 tableEnd = base + kHdrBytes + 4 * u64(r.physBlks);
    const u32 mts = r.mapTableSize;
    // The table must keep its group fields in one page of the map block.
    const bool tableFits = mts >= kGroupFieldBytes && u64(mts) <= u64(m_dwMainBytes) * m_blk_sz_pages &&
                           (mts - kGroupFieldBytes) / m_dwMainBytes == (mts - 1) / m_dwMainBytes;
    // Each data block's ordinal has its slot in the table before the group fields.
    const bool slotsFit = tableFits && 2 * u64(r.dataBlks) <= mts - kGroupFieldBytes;
    // Replacements come from the reserve only: one below the data entries would hand a
    // data block's physical block to another.
    if (r.groups == 0 || r.groups > kFmd5Groups || r.physBlks == 0 || r.physBlks < r.dataBlks ||
        r.physBlks > m_dev_blocks || r.rvdStart >= r.physBlks || r.rvdStart < r.dataBlks ||
        u64(h) + r.headerBlks + 1 + r.dataBlks > end || (tableEnd - 1) / blockBytes >= m_dev_blocks ||
        tableEnd > 0xFFFFFFFFull || !slotsFit)
        Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
    return r;
}

u32 BBMgr_MTK_WCT::RegionEntry(const RegionHeader& r, u32 e) {
    const u64 blockBytes = u64(m_page_sz_bytes) * m_blk_sz_pages;
    return ImageValue(u32(u64(r.h) * blockBytes + kHdrBytes + 4 * u64(e)));
}

namespace {

// The file-system disks: one from the file-system start over the image's file-system
// blocks, or in feature mode 1 each file-system partition.
struct Disk {
    u32 start;
    u64 end;
};

u32 DiskCount(const BBMgr_MTK_WCT& m) {
    return m.Mode() == 1 ? m.m_num_fs_partitions : 1;
}

Disk FsDisk(const BBMgr_MTK_WCT& m, u32 d) {
    if (m.Mode() != 1)
        return Disk{m.m_FS_Start_L, u64(m.m_FS_Start_L) + m.m_logical_blk_num};
    const u32 p = m.m_num_code_partitions + d;
    return Disk{m.m_dwPartitionStartBlock[p], u64(m.m_dwPartitionStartBlock[p]) + m.m_dwPartitionSize[p]};
}

} // namespace

void BBMgr_MTK_WCT::MakeFSData() {
    Debug("Make MakeFSData\n");
    Debug("BBMgr_MTK_WCT: MakeFSData\n");
    FlashProgAPI* api = m_prog_api_p;
    const u32 disks = DiskCount(*this);
    m_region_num = 0;
    for (u32 d = 0; d < disks; ++d) {
        const Disk k = FsDisk(*this, d);
        if (k.end > m_dev_blocks)
            return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
        for (u64 h = k.start; h < k.end;) {
            const RegionHeader r = ReadRegion(u32(h), k.end);
            for (u32 e = 0; e < r.physBlks; ++e) {
                const u32 entry = RegionEntry(r, e);
                if ((entry & kGroupMask) >= r.groups || (entry >> kBlockShift) >= m_dev_blocks)
                    return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
            }
            if (m_region_num >= kFmd5Regions)
                return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
            for (u32 b = r.h; b < r.h + r.headerBlks; ++b) {
                api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
                Debug("header_blk = %d does not programmed\n", int(b));
            }
            api->SectorSelectCommit();
            api->SectorSelectSet(SELECT_MAP_PROGRAM, r.h + r.headerBlks, true);
            api->SectorSelectCommit();
            ++m_region_num;
            h += u64(r.headerBlks) + 1 + r.dataBlks;
        }
    }
    // A second Initialize may find more regions than the first allocation holds.
    if (m_region_num > m_remapCapacity) {
        if (m_logical_remap_blk)
            api->Free(m_logical_remap_blk);
        m_logical_remap_blk =
            static_cast<LogicalRemapBlk*>(api->Malloc(m_region_num * u32(sizeof(LogicalRemapBlk))));
        m_remapCapacity = m_logical_remap_blk ? m_region_num : 0;
        if (!m_logical_remap_blk)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
    }
    if (m_logical_remap_blk)
        std::memset(m_logical_remap_blk, 0xFF, m_remapCapacity * sizeof(LogicalRemapBlk));
    u32 q = 0;
    for (u32 d = 0; d < disks; ++d) {
        const Disk k = FsDisk(*this, d);
        for (u64 h = k.start; h < k.end; ++q) {
            const RegionHeader r = ReadRegion(u32(h), k.end);
            m_logical_remap_blk[q].log_blk_num = r.h + r.headerBlks;
            m_logical_remap_blk[q].mapping_table_size = r.mapTableSize;
            h += u64(r.headerBlks) + 1 + r.dataBlks;
        }
    }
}

int BBMgr_MTK_WCT::FMD5MapBlocks() {
    bool refused = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s] || !m_dwRemapIdx[s])
            continue;
        BlockMap::Clear(m_dwBlockMap[s], m_dev_blocks);
        BlockMap::Clear(m_dwRemapIdx[s], m_dev_blocks);
        MapCodeFmd5(s, refused);
        if (m_bFSArea)
            MapFileSystemFmd5(s, refused);
        CheckPlacedOnce(s, refused);
    }
    return refused ? 1 : 0;
}

int BBMgr_MTK_WCT::CodePartitionOf(u32 b) const {
    for (u32 p = 0; p < m_num_code_partitions; ++p)
        if (b >= m_dwPartitionStartBlock[p] &&
            u64(b) < u64(m_dwPartitionStartBlock[p]) + m_dwPartitionSize[p])
            return int(p);
    return -1;
}

void BBMgr_MTK_WCT::FailOverrun(int s, int p, bool& refused) {
    char line[kMsg];
    std::snprintf(line, sizeof line, "Partition %d overruns its reserved blocks on DUT%d \n", p,
                  int(SocketNumChange(u32(s) + 1)));
    if (!FailSocket(s, line))
        refused = true;
}

// Two logical blocks on one block would lose one of them. When a code block lies on a
// block of the file system's area, this socket's bad blocks pushed its code partitions
// into it: the socket is short of blocks and fails alone. Otherwise the tables name one
// block twice (within a region, across regions, a code block below the file system, or
// through a reserve block a bad block sent a data block to): the job ends. A failed
// socket's map is not used.
void BBMgr_MTK_WCT::CheckPlacedOnce(int s, bool& refused) {
    if (!m_placed || (m_failedSockets & (1u << s)))
        return;
    const u32* map = m_dwBlockMap[s];
    u32 earlier = 0;
    const u32 later = BlockMap::FirstRepeat(map, m_dev_blocks, m_placed, earlier);
    if (later == BlockMap::kUnmapped)
        return;
    const int pe = CodePartitionOf(earlier);
    const u32 code = pe >= 0 ? earlier : later;
    const int p = pe >= 0 ? pe : CodePartitionOf(later);
    if (p >= 0 && m_bFSArea && map[code] >= (Mode() == 1 ? FsDisk(*this, 0).start : m_FS_Start_P))
        return FailOverrun(s, p, refused);
    Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
}

void BBMgr_MTK_WCT::MapCodeFmd5(int s, bool& refused) {
    u32* map = m_dwBlockMap[s];
    u32* remap = m_dwRemapIdx[s];
    const u32* S = m_dwPartitionStartBlock;
    const u32* Z = m_dwPartitionSize;
    const u32* M = m_dwPartitionMaxblocks;
    for (u32 b = S[0]; b < S[0] + Z[0]; ++b) {
        const u32 p = SkipWalkSocket(*this, s, b - S[0], 0);
        if (p < m_dev_blocks)
            map[b] = p;
        Debug("m_dwBlockMap[%d][%d] = %d \n", s, int(b), int(map[b]));
    }
    // The later partitions follow partition 0's last block in the table.
    const u32 last = map[S[0] + Z[0] - 1];
    u64 x = m_dev_blocks;
    bool found = false;
    for (u32 e = 0; e < m_dev_blocks && !found; ++e)
        if (GetBlkDataInFile(e) == last) {
            x = u64(e) + 1;
            found = true;
        }
    if (!found)
        return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
    // S[3] is only known when there are four partitions.
    const bool haveS3 = m_num_code_partitions + m_num_fs_partitions > 3;
    for (u32 p = 1; p < m_num_code_partitions; ++p) {
        if (p >= 2 && M[p - 1] != 0) {
            // The previous partition's reservation counts from its first table entry.
            const u32 first = remap[S[p - 1]];
            if (first == BlockMap::kUnmapped) {
                char text[64];
                std::snprintf(text, sizeof text, "Invalid setting for \"MTK Partition %u Max Blks\"",
                              unsigned(p - 1));
                return Refuse(ALG_ERR_CONFIG_E, __LINE__, text);
            }
            x = u64(first) + M[p - 1];
        }
        if (haveS3 && u64(S[p - 1]) + Z[p - 1] == S[3])
            x += 5;
        for (u32 b = S[p]; b < S[p] + Z[p]; ++b) {
            u32 e = 0;
            for (;; ++x) {
                if (x >= m_dev_blocks)
                    return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
                e = GetBlkDataInFile(u32(x));
                if (!IsListedBad(s, e))
                    break;
            }
            if (e >= m_dev_blocks)
                return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
            // An entry naming a block a code block already took would put two on it. The
            // same entry taken again is the previous partition's run past its reserved
            // entries, through this socket's bad blocks: the socket fails alone.
            const u32* taken = std::find(map, map + m_dev_blocks, e);
            if (taken != map + m_dev_blocks) {
                if (remap[taken - map] == u32(x))
                    return FailOverrun(s, CodePartitionOf(u32(taken - map)), refused);
                return Refuse(ALG_ERR_INVALID_REQ_E, __LINE__, kTablesBad);
            }
            map[b] = e;
            remap[b] = u32(x);
            ++x;
        }
    }
}

bool BBMgr_MTK_WCT::MapFileSystemFmd5(int s, bool& refused) {
    if (RefillRecordsOnMapping())
        FillRemapRecords(s);
    u32 n = 0, q = 0;
    const u32 disks = DiskCount(*this);
    for (u32 d = 0; d < disks; ++d) {
        const Disk k = FsDisk(*this, d);
        for (u64 h = k.start; h < k.end; ++q) {
            const RegionHeader r = ReadRegion(u32(h), k.end);
            if (!MapRegion(s, r, q, n, d == 0, refused)) {
                m_fsRemapCount[s] = n;
                return false;
            }
            h += u64(r.headerBlks) + 1 + r.dataBlks;
        }
    }
    m_fsRemapCount[s] = n;
    return true;
}

bool BBMgr_MTK_WCT::MapRegion(int s, const RegionHeader& r, u32 q, u32& n, bool firstDisk, bool& refused) {
    u32* map = m_dwBlockMap[s];
    const int skt = int(SocketNumChange(u32(s) + 1));
    auto fail = [&](const char* line) {
        if (!FailSocket(s, line))
            refused = true;
    };
    auto noRemap = [&]() {
        char line[kMsg];
        std::snprintf(line, sizeof line,
                      "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", skt);
        fail(line);
        return false;
    };
    u32 cur[kFmd5Groups];
    for (u32 g = 0; g < r.groups; ++g)
        cur[g] = r.rvdStart;
    const u32 mapBlk = r.h + r.headerBlks;
    for (u32 j = 0; j < r.dataBlks; ++j) {
        const u32 v = mapBlk + 1 + j;
        const u32 entry = RegionEntry(r, j);
        const u32 g = entry & kGroupMask;
        map[v] = entry >> kBlockShift;
        // A bad data block takes the group's next reserve block; each one is recorded.
        while (IsListedBad(s, map[v])) {
            while (cur[g] < r.physBlks && (RegionEntry(r, cur[g]) & kGroupMask) != g)
                ++cur[g];
            if (cur[g] >= r.physBlks || n >= m_blk_bad_max)
                return noRemap();
            map[v] = RegionEntry(r, cur[g]) >> kBlockShift;
            const u32 ordinal = cur[g] / r.groups;
            m_pFSRemapRec[s][n] = FSRemapRec{u8(q), u16(j), u8(g), u16(ordinal), u16(ordinal + 1)};
            ++n;
            ++cur[g];
        }
    }
    if (Mode() != 1 && firstDisk && r.dataBlks > 0 && m_FS_Start_P > map[mapBlk + 1]) {
        char line[kMsg];
        std::snprintf(line, sizeof line, "FS Image start after %d, on DUT%d, currently %d \n",
                      int(m_FS_Start_P), skt, int(map[mapBlk + 1]));
        fail(line);
    }
    // The map block: the highest good group-0 entry above the group-0 reserve in use.
    std::int64_t x = std::int64_t(r.physBlks) - 1;
    u32 taken = 0;
    for (;;) {
        if (std::int64_t(cur[0]) >= x)
            return noRemap();
        while (IsListedBad(s, RegionEntry(r, u32(x)) >> kBlockShift))
            if (--x <= std::int64_t(cur[0]))
                return noRemap();
        taken = RegionEntry(r, u32(x));
        --x;
        if ((taken & kGroupMask) == 0)
            break;
    }
    map[mapBlk] = taken >> kBlockShift;
    Debug("FS map block : m_dwBlockMap[%d][%d] = %d  \n", s, int(mapBlk), int(map[mapBlk]));
    return true;
}

u32 BBMgr_MTK_WCT::MappingPageKind(u32 blk, u32 page, u32& r) const {
    if (!m_logical_remap_blk)
        return PAGE_NONE;
    for (u32 k = 0; k < m_region_num; ++k) {
        if (m_logical_remap_blk[k].log_blk_num != blk)
            continue;
        if (u64(page) * m_dwMainBytes >= m_logical_remap_blk[k].mapping_table_size)
            return PAGE_NONE;
        Debug("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n", int(blk),
                       int(page), int(k));
        r = k;
        return PAGE_MAPPING;
    }
    return PAGE_NONE;
}

void BBMgr_MTK_WCT::MakeMappingTablePage(u8* buf, int s, u32 page, u32 r) const {
    const u32 W = page * m_dwMainBytes;
    const u32 groupFields = m_logical_remap_blk[r].mapping_table_size - kGroupFieldBytes;
    // Every record written counts, also when a block was replaced more than once.
    for (u32 i = 0; m_pFSRemapRec[s] && i < m_fsRemapCount[s]; ++i) {
        const FSRemapRec& rec = m_pFSRemapRec[s][i];
        if (rec.region != r)
            continue;
        const u32 at = 2u * rec.data_idx;
        if (at >= W && at - W < m_dwMainBytes) {
            StoreLE16(buf + at - W, rec.ordinal);
            Debug("skt = %d, page_num = %d, remap_data_idx = %d, page_data_p = 0x%X%X\n", s,
                           int(page), int(rec.data_idx), unsigned(buf[at - W + 1]), unsigned(buf[at - W]));
        }
        if (groupFields >= W && groupFields - W < m_dwMainBytes) {
            u8* field = buf + groupFields - W + 2u * rec.group;
            StoreLE16(field, rec.next_ordinal);
            Debug("skt = %d, page_num = %d, remap_data_idx = %d, page_data_p = 0x%X%X\n", s,
                           int(page), int(rec.data_idx), unsigned(field[1]), unsigned(field[0]));
        }
    }
    if (m_dwECCVersion == 2)
        SetSpareAreaValues_Ver2(*this, kMtkWctFmd5Layout, buf, buf + m_dwMainBytes, true, 0);
    else
        SetSpareAreaValues(*this, kMtkWctFmd5Layout, buf, buf + m_dwMainBytes, true, 0);
}

void BBMgr_MTK_WCT::FillRemapRecords(int s) {
    if (m_pFSRemapRec[s])
        std::memset(m_pFSRemapRec[s], 0xFF, (m_blk_bad_max ? m_blk_bad_max : 1) * sizeof(FSRemapRec));
}
