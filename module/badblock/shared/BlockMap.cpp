/*
 * Keeps one lookup table per socket, filled with kUnmapped on allocation and released through the
 * same host interface. Translate looks a logical block up in all sockets, and FirstRepeat checks a
 * single map for two logical blocks sharing a physical one.
 */
#include "BlockMap.h"

#include "AlgorithmTypes.h"

#include <cstring>

namespace BlockMap {

void Allocate(FlashProgAPI* api, u32* maps[4], u32 blocks, const ErrorSite& site, const char* refusal) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (maps[s])
            continue;
        maps[s] = static_cast<u32*>(api->Malloc(blocks * u32(sizeof(u32))));
        if (!maps[s]) {
            // Sockets served before the refusal keep their maps until Release.
            api->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, refusal);
            return;
        }
        Clear(maps[s], blocks);
    }
}

void Clear(u32* map, u32 blocks) {
    for (u32 b = 0; b < blocks; ++b)
        map[b] = kUnmapped;
}

void Release(FlashProgAPI* api, u32* maps[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (maps[s])
            api->Free(maps[s]);
        maps[s] = nullptr;
    }
}

void Translate(u32* const maps[4], u32 blocks, u32 logBlk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = maps[s] && logBlk < blocks ? maps[s][logBlk] : kUnmapped;
}

u32 FirstRepeat(const u32* map, u32 blocks, u8* seen, u32& earlier) {
    std::memset(seen, 0, blocks);
    for (u32 b = 0; b < blocks; ++b) {
        // Also keeps the index into seen within its `blocks` bytes.
        if (map[b] >= blocks)
            continue;
        if (seen[map[b]]) {
            // seen records only that a block was used, so the first user is searched again: {3, 0,
            // 3, 1} returns 2 with earlier = 0.
            for (earlier = 0; map[earlier] != map[b]; ++earlier) {
            }
            return b;
        }
        seen[map[b]] = 1;
    }
    return kUnmapped;
}

} // namespace BlockMap
