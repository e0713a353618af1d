/*
 * Reads up to sixteen optional partitions from host parameters, checks their layout, and builds
 * for each socket a logical-to-physical block map. ReadPartitions fills the Start, Length, Size
 * and End arrays that the later checks, the selection and the walks rely on. AllocateSocketTables
 * must succeed before StartSocket, which resets a socket's map and bad flags, and StartSocket must
 * run before MapInPlace or MapSkip adds entries. LeaveOutUnmapped then reads the finished maps
 * when a page is prepared. Configuration errors go to the host through Raise, while a partition
 * short of good blocks is reported for its socket alone.
 */
#include "MbbsPartitions.h"

#include "PartitionSelection.h"
#include "PartitionWalk.h"
#include "badblock/shared/BlockMap.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

// The format takes the partition index first and the socket number second, the order in which
// PartitionWalk::ReportShort passes them.
const char kNotEnough[] = "Not enough blocks in partition %d on SKT %d \n";
// The order matches the value array in ReadPartitions and the field numbers kept in m_bMissed, so
// one index serves all three.
const char* const kField[3] = {"Start", "Length", "Size"};

void PartitionName(char* out, std::size_t bytes, u32 n, u32 field) {
    std::snprintf(out, bytes, "ALG_MBBS: Partition %u %s", unsigned(n), kField[field]);
}

void Raise(BadBlockMgr& mgr, const ErrorSite& site, const char* msg) {
    mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, msg);
}

} // namespace

// A refusal ends the read at once, so the partitions after the refused one keep whatever their
// fields held before.
void MbbsPartitions::ReadPartitions(BadBlockMgr& mgr, const ErrorSite& site, bool debugLines) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    char name[48];
    for (u32 n = 0; n < kPartitions; ++n) {
        u32 value[3] = {0, 0, 0};
        u32 found = 0;
        // The loop stops at the first missing name, so found doubles as the index of that name.
        // With Start present and Length absent it ends at 1, which RequireUsed later turns back
        // into "Length".
        while (found < 3) {
            PartitionName(name, sizeof name, n, found);
            if (!api->SFValueGet(name, &value[found]))
                break;
            ++found;
        }
        if (found < 3) {
            m_dwPartitionStart[n] = m_dwPartitionLength[n] = m_dwPartitionSize[n] = m_dwPartitionEnd[n] =
                PartitionTable::kUnused;
            m_bMissed[n] = u8(found);
            continue;
        }
        const u32 start = value[0], length = value[1], size = value[2];
        // MapSkip relies on this: its spare count, Size - Length, would wrap below zero otherwise.
        if (length > size)
            return Raise(mgr, site, "Partition size too small for data.");
        // An unused partition before it stands for all ones in both fields, so from index 2
        // on a partition must follow a used one.
        const u64 below = IsPartitionUsed(n - 1) ? u64(m_dwPartitionStart[n - 1]) + m_dwPartitionSize[n - 1]
                                                 : u64(0xFFFFFFFE);
        // The sum is 64-bit so that a large Start plus Size cannot wrap and pass. With partition 2
        // at Start 10 and Size 20, below is 30: partition 3 may start at 30 but not at 29. For n =
        // 0 the index n - 1 wraps, IsPartitionUsed answers false, and this test is not reached.
        if (n >= 2 && below > start)
            return Raise(mgr, site, "Partition overlap.");
        // Partition 1 is not held to partition 0's size, but its data may not start
        // inside partition 0's: the gap below it would come out negative.
        if (n == 1 && IsPartitionUsed(0) && u64(m_dwPartitionStart[0]) + m_dwPartitionLength[0] > start)
            return Raise(mgr, site, "Partition overlap.");
        m_dwPartitionStart[n] = start;
        m_dwPartitionLength[n] = length;
        m_dwPartitionSize[n] = size;
        // End is inclusive: Start 10 with Size 20 gives 29.
        m_dwPartitionEnd[n] = start + size - 1;
        if (debugLines)
            ose::dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", int(n), unsigned(start),
                           unsigned(length), unsigned(size));
    }
}

u32 MbbsPartitions::ReadBoundary(BadBlockMgr& mgr, u32 index, u32 fallback, const ErrorSite& site) {
    char name[48];
    std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", unsigned(index));
    // The fallback goes through the same range test as a value from the host, so it must also be
    // below kPartitions.
    u32 value = fallback;
    mgr.m_prog_api_p->SFValueGet(name, &value);
    if (value >= kPartitions) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Invalid setting for \"%s\"", name);
        Raise(mgr, site, msg);
    }
    return value;
}

// Only the first unused partition is reported. The range is inclusive at both ends and is cut off
// at the table's end, and a first above last passes with nothing checked.
bool MbbsPartitions::RequireUsed(BadBlockMgr& mgr, u32 first, u32 last, const ErrorSite& site) {
    for (u32 n = first; n <= last && n < kPartitions; ++n) {
        if (IsPartitionUsed(n))
            continue;
        char name[48], msg[96];
        PartitionName(name, sizeof name, n, m_bMissed[n]);
        std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
        Raise(mgr, site, msg);
        return false;
    }
    return true;
}

// Unused partitions are passed over here, so a scheme that needs them all in use has to call
// RequireUsed as well.
bool MbbsPartitions::CheckInPlace(BadBlockMgr& mgr, u32 first, u32 last, u32 unit, const ErrorSite& site) {
    for (u32 n = first; n <= last && n < kPartitions; ++n) {
        if (!IsPartitionUsed(n))
            continue;
        const u64 size = m_dwPartitionSize[n];
        // An odd Size would leave the last pair half outside the partition, so it is refused
        // rather than rounded up as other units are.
        if (unit == 2 && size % 2 != 0) {
            char name[48], msg[80];
            PartitionName(name, sizeof name, n, 2);
            std::snprintf(msg, sizeof msg, "Invalid setting for \"%s\"", name);
            Raise(mgr, site, msg);
            return false;
        }
        // The Size is rounded up to whole units, because MapInPlace handles the last unit in full.
        // With Size 10 and unit 4 there are 3 units, or 12 blocks: on a 1024-block device Start
        // 1012 just fits and 1013 is refused.
        const u64 units = (size + unit - 1) / unit;
        if (u64(m_dwPartitionStart[n]) + units * unit > mgr.m_dev_blocks) {
            Raise(mgr, site, "Partition End Address exceeds device size.");
            return false;
        }
    }
    return true;
}

void MbbsPartitions::ApplySelection(BadBlockMgr& mgr) {
    PartitionSelection::ApplyGapRule(mgr.m_prog_api_p, Table(), mgr.m_dev_blocks, m_dwPad);
}

// Tables a socket already has are kept with their contents, so repeated calls are harmless to
// them. After a failure the tables obtained so far stay in the members, where ReleaseSocketTables
// finds them.
bool MbbsPartitions::AllocateSocketTables(BadBlockMgr& mgr, const ErrorSite& site) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s]) {
            m_dwBlockMap[s] = static_cast<u32*>(api->Malloc(mgr.m_dev_blocks * u32(sizeof(u32))));
            if (!m_dwBlockMap[s])
                return Raise(mgr, site, "Malloc is not successful."), false;
            BlockMap::Clear(m_dwBlockMap[s], mgr.m_dev_blocks);
        }
        if (!m_pbBlockBad[s]) {
            m_pbBlockBad[s] = static_cast<u8*>(api->Malloc(mgr.m_dev_blocks));
            if (!m_pbBlockBad[s])
                return Raise(mgr, site, "Malloc is not successful."), false;
            std::memset(m_pbBlockBad[s], 0, mgr.m_dev_blocks);
        }
    }
    return true;
}

void MbbsPartitions::ReleaseSocketTables(FlashProgAPI* api) {
    BlockMap::Release(api, m_dwBlockMap);
    for (u8*& flags : m_pbBlockBad) {
        if (flags)
            api->Free(flags);
        // The null pointer makes a second release do nothing and lets AllocateSocketTables obtain
        // a new array.
        flags = nullptr;
    }
}

// Both tables are written without a null test, so they must have been allocated. Resetting them
// first keeps results from an earlier bad-block list out of the new map.
void MbbsPartitions::StartSocket(const BadBlockMgr& mgr, int socket) {
    BlockMap::Clear(m_dwBlockMap[socket], mgr.m_dev_blocks);
    u8* flags = m_pbBlockBad[socket];
    std::memset(flags, 0, mgr.m_dev_blocks);
    const u32 listed = mgr.ListedBadBlocks(socket);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = mgr.m_blk_bad_tbl[socket][e].blk_num;
        // Entries outside the device are ignored, since the flag array has exactly one byte per
        // device block.
        if (b < mgr.m_dev_blocks)
            flags[b] = 1;
    }
}

// A good block maps to itself and bad ones stay out of the map. With wholeUnit a unit counts only
// if all its blocks are good: for the pair 4-5 with block 5 bad, neither is mapped. Without it the
// good blocks of a unit are mapped singly: in the group 4-7 with block 5 bad, blocks 4, 6 and 7
// are.
void MbbsPartitions::MapInPlace(BadBlockMgr& mgr, int socket, u32 first, u32 last, u32 unit, bool wholeUnit) {
    u32* map = m_dwBlockMap[socket];
    const u8* bad = m_pbBlockBad[socket];
    for (u32 n = first; n <= last && n < kPartitions; ++n) {
        const u32 start = m_dwPartitionStart[n], end = m_dwPartitionEnd[n];
        bool eachUnitGood = end >= start && start != PartitionTable::kUnused;
        bool anyGood = false;
        // Initialize has kept every unit of these partitions on the device.
        for (u64 c = start; eachUnitGood && c <= end; c += unit) {
            u32 good = 0;
            for (u32 i = 0; i < unit && c + i < mgr.m_dev_blocks; ++i)
                good += bad[c + i] ? 0 : 1;
            // The decision is made for the unit as a whole before any entry is written, so a
            // rejected pair leaves no half behind.
            const bool placed = wholeUnit ? good == unit : good > 0;
            for (u32 i = 0; placed && i < unit && c + i < mgr.m_dev_blocks; ++i)
                if (!bad[c + i])
                    map[c + i] = u32(c + i);
            anyGood = anyGood || placed;
            // Groups: every group needs a good block; pairs and single blocks: any unit.
            if (!wholeUnit && !placed)
                eachUnitGood = false;
        }
        // Entries written before the shortage was found remain in the map; the report marks the
        // socket, and later partitions are not walked.
        if (!eachUnitGood || !anyGood) {
            PartitionWalk::ReportShort(mgr, socket, n, kNotEnough);
            return;
        }
    }
}

// Unlike MapInPlace this reads the bad-block list through PartitionWalk, not the flags. A block
// behind a bad one moves up: with Start 10 and block 12 bad, logical 12 goes to 13.
void MbbsPartitions::MapSkip(BadBlockMgr& mgr, int socket, u32 first, const ErrorSite& assertSite) {
    for (u32 n = first; n < kPartitions; ++n) {
        if (!IsPartitionUsed(n))
            continue;
        const u32 start = m_dwPartitionStart[n], end = m_dwPartitionEnd[n];
        // Data stay inside the partition as long as its bad blocks do not outnumber its spare
        // ones. Size 20 and Length 18 leave 2 spare, so a third bad block is reported.
        if (PartitionWalk::CountBadBlocks(mgr, socket, start, end) >
            m_dwPartitionSize[n] - m_dwPartitionLength[n])
            PartitionWalk::ReportShort(mgr, socket, n, kNotEnough);
        // The map has one entry per device block, so an End off the device must stop the walk
        // before MapPartition writes to it.
        if (!PartitionWalk::Mappable(mgr, start, end, assertSite))
            return;
        PartitionWalk::MapPartition(mgr, socket, start, end, 0, m_dwBlockMap[socket]);
    }
}

// A socket without a map, or a block number beyond the device, counts as unmapped. One such socket
// is enough to switch the mode to per-DUT for the whole call; if every socket has the block, mode
// and data stay as they came.
void MbbsPartitions::LeaveOutUnmapped(const BadBlockMgr& mgr, u32 blk, BadBlockMgr::DATA_MODE_E& mode,
                                      u8* data[4]) const {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const bool mapped =
            m_dwBlockMap[s] && blk < mgr.m_dev_blocks && m_dwBlockMap[s][blk] != BlockMap::kUnmapped;
        if (!mapped) {
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
            data[s] = nullptr;
        }
    }
}
