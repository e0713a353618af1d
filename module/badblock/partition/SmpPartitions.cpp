/*
 * Converts the host's partition parameters from pages to blocks, edits the program selection
 * around the partitions, and places logical blocks on good physical blocks for each socket.
 * ReadTable runs first: it bounds the partition number, fills the caller's arrays through Read and
 * has the result checked, and the later steps rely on that check. ApplyReserveRule and
 * ApplyGapRule then deselect blocks from the table alone, while MapSockets needs the bad-block
 * lists and rebuilds the maps from scratch on each call. The tables and maps belong to the caller;
 * the only state kept here is the parameter texts.
 */
#include "SmpPartitions.h"

#include "PartitionSelection.h"
#include "PartitionWalk.h"
#include "QmpMarkDescriptor.h"
#include "badblock/shared/BlockMap.h"

#include <cstdio>

namespace SmpPartitions {

namespace {

constexpr u32 kNameBytes = 40;
constexpr u32 kMarkCodes = 64;
const char* const kFieldText[3] = {"Start", "End", "Length"};
const char kNotEnough[] = "Not enough blocks in partition %d on DUT%d \n";

void Raise(BadBlockMgr& mgr, const ErrorSite& site, const char* msg) {
    mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, msg);
}

// Logical blocks start..end, with pairStart..pairEnd (inside them) placed two at a time: a
// pair that holds a bad block is skipped whole and the bad blocks it covers are passed.
// Pairs count from the cursor, not from even block numbers.
void MapPairs(const BadBlockMgr& mgr, int socket, u32 start, u32 end, u32 pairStart, u32 pairEnd, u32* map) {
    // k only moves forward, in step with the cursor, so the bad-block list must be in ascending
    // block order.
    const u32 listed = mgr.ListedBadBlocks(socket);
    const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[socket];
    u32 k = 0;
    while (k < listed && list[k].blk_num < start)
        ++k;
    u64 cursor = start;
    for (u64 logical = start; logical <= end;) {
        // Both halves must lie inside the pair range. With pairStart 10 and pairEnd 14, blocks
        // 10-11 and 12-13 go as pairs and 14 is placed singly.
        if (logical >= pairStart && logical + 1 <= pairEnd) {
            // With the cursor at 20 and block 21 bad, the cursor moves to 22 and the entry for 21
            // is passed; the test then repeats, because 22 or 23 may be bad too.
            while (k < listed && (list[k].blk_num == cursor || list[k].blk_num == cursor + 1)) {
                cursor += 2;
                while (k < listed && list[k].blk_num < cursor)
                    ++k;
            }
            map[logical] = u32(cursor);
            map[logical + 1] = u32(cursor + 1);
            logical += 2;
            cursor += 2;
        } else {
            while (k < listed && list[k].blk_num == cursor) {
                ++k;
                ++cursor;
            }
            map[logical++] = u32(cursor++);
        }
    }
}

void MapSocket(BadBlockMgr& mgr, int socket, const PartitionTable& table, const WalkRules& rules, u32* map,
               u32* badCounts) {
    BlockMap::Clear(map, mgr.m_dev_blocks);
    // All counts are cleared before the walk, because an unmappable partition ends it early and
    // later partitions would otherwise keep the counts of the previous walk.
    for (u32 p = 0; p < table.count; ++p)
        badCounts[p] = 0;
    for (u32 p = 0; p < table.count; ++p) {
        const u32 start = table.start[p], end = table.end[p];
        badCounts[p] = PartitionWalk::CountBadBlocks(mgr, socket, start, end);
        // Size minus Length is the reserve: with size 10 and length 8, two bad blocks fit and a
        // third is short. The table check keeps Length within the size, so the subtraction cannot
        // wrap.
        const bool shortOfBlocks = badCounts[p] > table.size[p] - table.length[p];
        if (shortOfBlocks)
            PartitionWalk::ReportShort(mgr, socket, p, kNotEnough);
        if (!PartitionWalk::Mappable(mgr, start, end, rules.assertSite))
            return;
        // The pair range counts only where the partition holds all of it.
        if (rules.pairs && start <= rules.pairStart && rules.pairEnd <= end &&
            rules.pairStart <= rules.pairEnd)
            MapPairs(mgr, socket, start, end, rules.pairStart, rules.pairEnd, map);
        else
            PartitionWalk::MapPartition(mgr, socket, start, end, 0, map);

        // Skipped pairs cost two blocks each, so data can run past End although the count
        // fits: that socket is short too. Nothing is placed past End where it would be
        // programmed: data, and a reserve that stays selected.
        const bool reserveSelected = p < 32 && ((rules.selectedReserve >> p) & 1) != 0;
        const u64 dataEnd = u64(start) + table.length[p];
        bool dataPastEnd = false;
        // Example: blocks 0-9, length 8, all in pairs, blocks 1 and 4 bad. The count of 2 fits the
        // reserve, but the pairs land on 2-3, 6-7, 8-9 and 10-11, so logical blocks 6 and 7 are
        // data past End.
        for (u64 logical = start; logical <= end; ++logical) {
            if (map[logical] <= end)
                continue;
            if (logical < dataEnd) {
                dataPastEnd = true;
                map[logical] = BlockMap::kUnmapped;
            } else if (reserveSelected) {
                map[logical] = BlockMap::kUnmapped;
            }
        }
        // A partition already reported for its count is not reported a second time.
        if (dataPastEnd && !shortOfBlocks)
            PartitionWalk::ReportShort(mgr, socket, p, kNotEnough);
    }
}

} // namespace

const char* NumberName() {
    return "SMP Partition Number";
}

// p counts from 0 and the text from 1, so p = 0 gives "SMP Partition 1 ...". An index at or past
// kMaxPartitions gives null.
const char* Name(u32 p, Partitions::Field field) {
    // Formatted once: the schemes keep pointers to these texts for as long as they live.
    static char names[kMaxPartitions][3][kNameBytes];
    static bool made = false;
    if (!made) {
        for (u32 i = 0; i < kMaxPartitions; ++i)
            for (int f = Partitions::START; f <= Partitions::LENGTH; ++f)
                std::snprintf(names[i][f], kNameBytes, "SMP Partition %u %s", unsigned(i + 1), kFieldText[f]);
        made = true;
    }
    return p < kMaxPartitions ? names[p][field] : nullptr;
}

void FillNames(const char*& number, const char** start, const char** end, const char** length, u32 count) {
    number = NumberName();
    for (u32 p = 0; p < count && p < kMaxPartitions; ++p) {
        start[p] = Name(p, Partitions::START);
        end[p] = Name(p, Partitions::END);
        length[p] = Name(p, Partitions::LENGTH);
    }
}

u32 ReadTable(BadBlockMgr& mgr, const PartitionTable& capacity, const TableRules& rules,
              const ErrorSite& site) {
    // The copy gets its own count but points at the same arrays as capacity, so the values read
    // land in the caller's members.
    PartitionTable table = capacity;
    table.count = ReadNumber(mgr, capacity.count, site);
    Read(mgr, table, site);
    // Must come after Read, which sets the size, and before the check, which then tests the forced
    // length. A boot area of 10 blocks gets length 9 and a reserve of 1.
    if (rules.bootArea && table.count > 0)
        table.length[0] = table.size[0] - 1;
    Partitions::Limits limits;
    limits.ascending = rules.ascending;
    Partitions::Check(mgr, table, limits, site);
    return table.count;
}

u32 ReadNumber(BadBlockMgr& mgr, u32 max, const ErrorSite& site) {
    u32 number = 0;
    mgr.SFValueGetPrivate(NumberName(), &number, site.line, site.file);
    if (number > max) {
        Raise(mgr, site, "Invalid setting for \"SMP Partition Number\"");
        return 0;
    }
    return number;
}

void Read(BadBlockMgr& mgr, const PartitionTable& table, const ErrorSite& site) {
    const u32 pages = mgr.m_blk_sz_pages;
    // Guards the divisions below; an empty table needs none and passes.
    if (pages == 0 && table.count > 0) {
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, site.line, site.file,
                                         "assert failed: m_blk_sz_pages");
        return;
    }
    for (u32 p = 0; p < table.count; ++p) {
        u32 start = 0, end = 0, length = 0;
        mgr.SFValueGetPrivate(Name(p, Partitions::START), &start, site.line, site.file);
        mgr.SFValueGetPrivate(Name(p, Partitions::END), &end, site.line, site.file);
        mgr.SFValueGetPrivate(Name(p, Partitions::LENGTH), &length, site.line, site.file);
        // With 64 pages per block, Start 128, End 639 and Length 300 give blocks 2 to 9, length 5
        // and size 8. The sum for Length is 64-bit so that rounding up cannot overflow.
        table.start[p] = start / pages;
        table.end[p] = end / pages;
        table.length[p] = u32((u64(length) + pages - 1) / pages);
        table.size[p] = table.end[p] - table.start[p] + 1;
        if (table.end[p] > mgr.m_dev_blocks) {
            Raise(mgr, site, "Partition End Address exceeds device size.");
            return;
        }
    }
}

void ApplyReserveRule(FlashProgAPI* api, const PartitionTable& table, u32 first, u32 devBlocks,
                      u32* reserve) {
    // Counting down with the test before the decrement ends cleanly for an empty table too. Start
    // 2, End 9 and length 5 give a reserve of 3: blocks 9, 8 and 7 are deselected.
    for (u32 p = table.count; p-- > first;) {
        // The table's check keeps Start + Length within End + 1: no reserve wraps.
        reserve[p] = table.end[p] - (table.start[p] + table.length[p]) + 1;
        for (u32 i = 0; i < reserve[p]; ++i) {
            const u32 b = table.end[p] - i;
            // End may equal the device's block count, which is one past the last real block.
            if (b < devBlocks)
                api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
        }
    }
}

void ApplyGapRule(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks) {
    u32 q = 0;
    for (u64 b = 0; b < devBlocks; ++b) {
        // Jumping to End lets the loop's own increment continue behind the partition. Partitions
        // 2-4 and 6-7 on nine blocks leave 0, 1, 5 and 8 to be deselected.
        if (q < table.count && b >= table.start[q])
            b = table.end[q++];
        else
            api->SectorSelectSet(SELECT_MAP_PROGRAM, u32(b), false);
    }
}

u16* BuildMarkDescriptor(BadBlockMgr& mgr, const ErrorSite& site) {
    return QmpMarkDescriptor::Build(mgr, kMarkCodes, site);
}

void MapSockets(BadBlockMgr& mgr, const PartitionTable& table, const WalkRules& rules,
                u32* const maps[MAX_SOCKET_NUM], u32* const badCounts[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (maps[s] && badCounts[s])
            MapSocket(mgr, s, table, rules, maps[s], badCounts[s]);
}

} // namespace SmpPartitions
