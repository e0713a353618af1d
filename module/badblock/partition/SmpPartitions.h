// The "Skip with Partition" schemes' partitions: a table given in pages by "SMP Partition
// Number" and "SMP Partition <n> Start/End/Length", turned into blocks (Start and End to
// the block that holds that page, Length up to whole blocks), the selection edits of the
// family (the reserve behind each partition's data, the gaps between partitions) and the
// per-socket placement, single blocks or pairs of consecutive good blocks. The schemes
// keep the arrays in their own members; everything here works on a PartitionTable view
// over them, so each rule exists once.
#pragma once

#include "PartitionTable.h"

namespace SmpPartitions {

constexpr u32 kMaxPartitions = 28;

// "SMP Partition Number", and "SMP Partition <p + 1> Start" and its companions for p below
// kMaxPartitions: texts that live as long as the module.
const char* NumberName();
const char* Name(u32 p, Partitions::Field field);

// The parameter texts a scheme keeps in its members, for partitions 0 .. count - 1.
void FillNames(const char*& number, const char** start, const char** end, const char** length, u32 count);

struct TableRules {
    // Partitions must come in ascending order (schemes with the gap rule).
    bool ascending = false;
    // Partition 0 is a boot area of copies: all its blocks but the last carry data, whatever
    // Length the host gives.
    bool bootArea = false;
};

// The whole table: the number (at most capacity.count), the partitions read and converted,
// then refused with the table check's 553 when a Start lies past its End, data exceed the
// partition or partitions overlap (or, ascending, come out of order). Nothing is selected
// or deselected before all of it passed. Returns the number.
u32 ReadTable(BadBlockMgr& mgr, const PartitionTable& capacity, const TableRules& rules,
              const ErrorSite& site);

// "SMP Partition Number" (required); above `max` it is 553 `Invalid setting for "SMP
// Partition Number"` at the site, before anything else is read or written.
u32 ReadNumber(BadBlockMgr& mgr, u32 max, const ErrorSite& site);

// Reads Start, End and Length of partitions 0 .. table.count - 1 (pages, each required:
// a miss is 553 "Missing parameter: %s"), stores them in blocks with Size, and refuses an
// End block beyond the device (553 "Partition End Address exceeds device size."). An End
// block equal to the device's block count passes: the placement refuses it.
void Read(BadBlockMgr& mgr, const PartitionTable& table, const ErrorSite& site);

// Takes each partition's reserve (the blocks from Start + Length to End) out of the program
// selection, highest partition and block first, for partitions first .. count - 1; the
// reserve sizes go to reserve[p]. Blocks beyond the device are not the host's to edit.
void ApplyReserveRule(FlashProgAPI* api, const PartitionTable& table, u32 first, u32 devBlocks, u32* reserve);

// Takes every block outside all partitions out of the program selection: one ascending
// scan that steps over each partition in index order (they ascend, the check made sure).
void ApplyGapRule(FlashProgAPI* api, const PartitionTable& table, u32 devBlocks);

// The 64-code mark descriptor: the factory mark at word 0 (and 5 on small pages), plus the
// user's position ("Special BB Mark Valid", "Bad Block Marker Offset"); on x16 "Bad Block
// Mark Masks" narrows the check to one byte of the word. An extra position on or past the
// end code is 553 `Invalid setting for "Bad Block Marker Offset"`; a refused allocation
// 553 "Malloc is not successful." (null either way).
u16* BuildMarkDescriptor(BadBlockMgr& mgr, const ErrorSite& site);

struct WalkRules {
    ErrorSite assertSite;
    // Logical blocks pairStart .. pairEnd of a partition that holds all of them go two at a
    // time onto pairs of consecutive good blocks; pairs false: every block singly.
    bool pairs = false;
    u32 pairStart = 0;
    u32 pairEnd = 0;
    // Bit p: partition p's reserve stays in the program selection, so a reserve block the
    // bad blocks push past End is left unplaced rather than programmed onto what follows.
    u32 selectedReserve = 0;
};

// Every socket's map (kUnmapped first) and its bad-block counts per partition rebuilt from
// its list. A socket with fewer good blocks in a partition than its data need, or whose
// data the skipped pairs push past End, is failed with "Not enough blocks in partition %d
// on DUT%d \n" (READ, address 0, value 1); data never map past End.
void MapSockets(BadBlockMgr& mgr, const PartitionTable& table, const WalkRules& rules,
                u32* const maps[MAX_SOCKET_NUM], u32* const badCounts[MAX_SOCKET_NUM]);

} // namespace SmpPartitions
