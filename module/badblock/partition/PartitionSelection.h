// The partition schemes' edits of the host's block selections: only the blocks that carry
// a partition's image data stay selected for program, verify and blank check. The host
// keeps the selections; an edit is a run of SectorSelectSet calls ended by a commit.
#pragma once

#include "PartitionTable.h"

namespace PartitionSelection {

// Deselects blocks first..last (inclusive), ascending; nothing when last < first.
void Deselect(FlashProgAPI* api, SELECT_MAP_E map, u32 first, u32 last);
// Deselects the `count` blocks below `base`, from base - 1 down, those below `devBlocks`
// only.
void DeselectBelow(FlashProgAPI* api, SELECT_MAP_E map, u32 base, u32 count, u32 devBlocks);
// Selects blocks first..last (inclusive), ascending; nothing when last < first.
void Select(FlashProgAPI* api, SELECT_MAP_E map, u32 first, u32 last);

// The sixteen-partition gap rule: over the used partitions in index order (each at or after
// the one before, which the table's check has made sure of), the blocks between one
// partition's data end and the next one's Start, those below the first one's Start and
// those after the last one's data are taken out of the program selection, from the device
// end down, one commit per gap. gaps[p] holds the blocks taken out below partition p,
// the device end's gap standing at the index after the last used partition (when there is
// one). With no partition in use every block is taken out. Blocks the user deselected stay
// so: nothing is selected here.
void ApplyGapRule(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks, u32* gaps);

// Everything deselected, then exactly the data blocks of each used partition selected;
// one commit. A block the user deselected inside a partition's data is selected again.
void SelectDataOnly(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks);

// Takes out of the program selection, in one ascending scan and one commit, every block of
// the image header (below `headerBlocks`) and every block outside all used partitions'
// data, which lie `headerBlocks` past their Start. Nothing is selected.
void DeselectOutsideData(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks, u32 headerBlocks);

// The gap rule without its case for the table's final index: when the last partition is
// in use, the blocks after its data stay selected. The edits are committed once, at the end.
void ApplySimplifiedGapRule(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks, u32* gaps);

} // namespace PartitionSelection
