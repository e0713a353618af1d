// A partition scheme's table: per partition its first and last device block (inclusive),
// the blocks of image data it holds and its size, read from numbered host parameters.
// The schemes keep the four arrays in their own members (fixed arrays or host memory);
// this is a view over them, so the reading and the checks exist once.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

struct PartitionTable {
    static constexpr u32 kUnused = 0xFFFFFFFF; // a Start of this value: partition not in use

    u32* start;
    u32* end;
    u32* length;
    u32* size;
    u32 count;

    bool Used(u32 p) const { return start[p] != kUnused; }
};

// How a family names its parameters: "<prefix> <n> Start", "... End", "... Length" with n
// counted from `firstNumber` for partition index 0.
struct PartitionNames {
    const char* prefix;
    u32 firstNumber;
};

namespace Partitions {

enum Field { START = 0, END = 1, LENGTH = 2, OPTION = 3 };

// "QMP Partition <p + 1> Start" and its companions, for p below 16: texts that live as
// long as the module, for the schemes that keep them in members.
const char* QmpName(u32 p, Field field);
// The same for "IMP Partition <p + 1> Start" and its companions.
const char* ImpName(u32 p, Field field);
// The same for "MMP Partition <p + 1> Start" and its companions.
const char* MmpName(u32 p, Field field);

// Which Ends Read refuses. END_ON_DEVICE: an End on or beyond the device (unused
// partitions' too unless all ones). END_UP_TO_DEVICE: only an End beyond the device that is
// not all ones; an End equal to the device's block count, or a used partition's End of all
// ones, is left to the mapping walk, which refuses it at the first power-up.
enum EndRule { END_ON_DEVICE, END_UP_TO_DEVICE };

// Reads Start, End and Length of every partition in index order (each required: a miss is
// 553 "Missing parameter: %s" at `missing`), sets Size = End - Start + 1, and refuses an
// End on or beyond the device (553 "Partition End Address exceeds device size." at
// `site`), unused partitions too unless their End is 0xFFFFFFFF. With `options`, each
// partition's "<prefix> <n> Option" is read into it after its Length, before its End is
// judged, so a family whose partitions carry four values reads them in their order.
void Read(BadBlockMgr& mgr, const PartitionTable& table, const PartitionNames& names,
          const ErrorSite& missing, const ErrorSite& site, EndRule endRule = END_ON_DEVICE,
          u32* options = nullptr);

// What a scheme's data layout needs of its used partitions.
struct Limits {
    // Blocks of image header before the data; a partition's data lie that many blocks
    // past its Start in the image.
    u32 headerBlocks = 0;
    // The data must fit the partition's size (Length <= Size). A scheme that reports a
    // too-long partition as short of good blocks instead checks only that its data end
    // within the partition (Start + header + Length - 1 <= End).
    bool lengthWithinSize = true;
    // Used partitions must come in ascending order of blocks.
    bool ascending = false;
};

// Refuses, with 553 at the site, a used partition whose Start lies past its End ("Partition
// Start Address is invalid value."), whose data do not fit ("Partition Length is invalid
// value."), or whose blocks overlap an earlier used one, or lie below it when the scheme
// needs them ascending ("Partitions overlap or are out of order.").
void Check(BadBlockMgr& mgr, const PartitionTable& table, const Limits& limits, const ErrorSite& site);

} // namespace Partitions
