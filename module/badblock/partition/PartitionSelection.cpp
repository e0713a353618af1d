#include "PartitionSelection.h"

namespace PartitionSelection {

void Deselect(FlashProgAPI* api, SELECT_MAP_E map, u32 first, u32 last) {
    for (u64 b = first; b <= last; ++b)
        api->SectorSelectSet(map, u32(b), false);
}

void DeselectBelow(FlashProgAPI* api, SELECT_MAP_E map, u32 base, u32 count, u32 devBlocks) {
    // A gap below a Start past the device (an End of all ones is left to the mapping walk to
    // refuse) reaches blocks the host's maps do not have: only the device's are deselected.
    const u32 skip = base > devBlocks ? base - devBlocks : 0;
    for (u32 i = skip + 1; i <= count && i <= base; ++i)
        api->SectorSelectSet(map, base - i, false);
}

void Select(FlashProgAPI* api, SELECT_MAP_E map, u32 first, u32 last) {
    for (u64 b = first; b <= last; ++b)
        api->SectorSelectSet(map, u32(b), true);
}

namespace {

// The gap rule's walk. `tailAfterLast`: the blocks after the data of a last used partition
// at the table's final index are taken out too; `commitEach`: a commit after each gap.
void WalkGaps(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks, u32* gaps, bool tailAfterLast,
              bool commitEach) {
    for (u32 p = 0; p < table.count; ++p)
        gaps[p] = 0;
    // The used partitions, highest index first, as the rule walks them.
    int last = -1;
    for (u32 p = 0; p < table.count; ++p)
        if (table.Used(p))
            last = int(p);
    if (last < 0) {
        DeselectBelow(api, SELECT_MAP_PROGRAM, devBlocks, devBlocks, devBlocks);
        if (commitEach)
            api->SectorSelectCommit();
        return;
    }
    const bool atFinalIndex = u32(last) + 1 == table.count;
    if (tailAfterLast || !atFinalIndex) {
        const u32 tailFrom = table.start[last] + table.length[last];
        const u32 tail = devBlocks > tailFrom ? devBlocks - tailFrom : 0;
        DeselectBelow(api, SELECT_MAP_PROGRAM, devBlocks, tail, devBlocks);
        if (!atFinalIndex)
            gaps[last + 1] = tail;
        if (commitEach)
            api->SectorSelectCommit();
    }
    for (int p = last; p >= 0; --p) {
        if (!table.Used(u32(p)))
            continue;
        int prev = p - 1;
        while (prev >= 0 && !table.Used(u32(prev)))
            --prev;
        const u32 below = prev < 0 ? 0 : table.start[prev] + table.length[prev];
        gaps[p] = table.start[p] - below;
        DeselectBelow(api, SELECT_MAP_PROGRAM, table.start[p], gaps[p], devBlocks);
        if (commitEach)
            api->SectorSelectCommit();
    }
}

} // namespace

void ApplyGapRule(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks, u32* gaps) {
    WalkGaps(api, table, devBlocks, gaps, true, true);
}

void SelectDataOnly(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks) {
    Deselect(api, SELECT_MAP_PROGRAM, 0, devBlocks - 1);
    for (u32 p = 0; p < table.count; ++p)
        if (table.Used(p) && table.length[p] > 0)
            Select(api, SELECT_MAP_PROGRAM, table.start[p], table.start[p] + table.length[p] - 1);
    api->SectorSelectCommit();
}

void DeselectOutsideData(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks, u32 headerBlocks) {
    for (u32 b = 0; b < devBlocks; ++b) {
        bool data = false;
        for (u32 p = 0; p < table.count && !data && b >= headerBlocks; ++p) {
            const u64 first = u64(table.start[p]) + headerBlocks;
            data = table.Used(p) && b >= first && b < first + table.length[p];
        }
        if (!data)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    }
    api->SectorSelectCommit();
}

void ApplySimplifiedGapRule(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks, u32* gaps) {
    WalkGaps(api, table, devBlocks, gaps, false, false);
    api->SectorSelectCommit();
}

} // namespace PartitionSelection
