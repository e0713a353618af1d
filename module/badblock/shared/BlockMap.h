// Per-socket logical-to-physical block maps in host memory, one u32 a device block, for
// the schemes that decide each socket's placement once (after the bad-block scan) and then
// only look it up. An entry of kUnmapped sends that socket nowhere for that logical block.
#pragma once

#include "ErrorSite.h"
#include "FlashProgAPI.h"
#include "Types.h"

namespace BlockMap {

constexpr u32 kUnmapped = 0xFFFFFFFF;

// Takes a map of `blocks` entries for each socket whose pointer is null, all unmapped;
// maps that exist are kept, so an engine that initialises the scheme again loses nothing.
// A refusal of the host is 553 with `refusal` at the site ("Malloc is not successful."
// unless the scheme has a text of its own).
void Allocate(FlashProgAPI* api, u32* maps[4], u32 blocks, const ErrorSite& site,
              const char* refusal = "Malloc is not successful.");

// Every entry unmapped.
void Clear(u32* map, u32 blocks);

// Gives every non-null map back to the host and clears its pointer.
void Release(FlashProgAPI* api, u32* maps[4]);

// phys[s] = map s's entry for logBlk; unmapped where the map is missing or logBlk lies
// beyond it.
void Translate(u32* const maps[4], u32 blocks, u32 logBlk, u32 phys[4]);

// The first logical block of `map` that lies on a physical block an earlier one already
// has (unmapped entries and entries past the device aside), with that earlier one in
// `earlier`; kUnmapped when every block is placed once. `seen` is the caller's scratch of
// `blocks` bytes.
u32 FirstRepeat(const u32* map, u32 blocks, u8* seen, u32& earlier);

} // namespace BlockMap
