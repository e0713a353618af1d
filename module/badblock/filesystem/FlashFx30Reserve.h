// The reserve of a FlashFX Pro 3.0 area: its place at the top of the scheme's block range,
// the user area below it, the two map blocks behind the image and how a logical block
// finds its block on each socket. The settings a map page cannot describe are refused
// here, before anything is placed.
#pragma once

#include "FlashFx30Pages.h"
#include "badblock/BadBlockMgr.h"

struct FlashFx30Reserve {
    u32 m_dwRBAStartNo = 0;   // first reserve block: D - R
    u32 m_dwRBABlkAmount = 0; // R
    u32 m_dwUBAStartNo = 0;   // first user block: always 0
    u32 m_dwMapLogBlk = 0;    // logical block of map copy 0: the image's blocks below the reserve

    // The reserve of `reserve` blocks on mgr's range, checked (553 in `file`): the image
    // beyond the device or smaller than the reserve, a reserve without room for the map
    // blocks (fewer than `minReserve`) or more blocks than the map page has entries, the
    // user area out of place. Then the map copies' logical blocks.
    void Configure(BadBlockMgr& mgr, u32 reserve, u32 minReserve, const char* file);
    // The page buffers, the reserve configured and the map copies selected, in that order.
    void SetUp(BadBlockMgr& mgr, FlashFx30Pages& pages, u32 reserve, u32 minReserve, const char* file);
    // Logical blocks M and M + 1 selected for programming, then committed.
    void SelectMapBlocks(BadBlockMgr& mgr) const;

    u32 ProgBlocks() const { return m_dwMapLogBlk + 2; }
    u32 ReadBlocks() const { return m_dwMapLogBlk; }

    // Words programmed a page: the whole page, only its main area for an image block
    // while the engine programs no spare area; read: the main area, plus the spare area
    // when it is programmed.
    u32 ProgWords(const BadBlockMgr& mgr, u32 blk) const;
    static u32 ReadWords(const BadBlockMgr& mgr);
    // The image below M, the map blocks' pages from M on.
    void PageData(BadBlockMgr& mgr, const FlashFx30Pages& pages, u32 blk, u32 page,
                  BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window,
                  const ErrorSite& site) const;

    // Map copies at M and M + 1 on each socket's pair (kUnmapped where it has none); any
    // other block itself, or where it is listed bad, its replacement.
    void Translate(const BadBlockMgr& mgr, const u32 mapPhy[4], u32 logBlk, u32 phys[4]) const;
};
