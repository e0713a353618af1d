// The FlashFX Pro 3.3 bad-block map and the reserve it describes, once for the 3.3 and
// Tera schemes. Each socket keeps a reserve of R blocks at the top of the device; its two
// highest good blocks are the header blocks, one of which carries the map in the main
// area of its first pages ("dBBM5.00", a CRC-32, one little-endian entry a block from the
// top down), the other recorded in it and left erased for the target's driver; each bad
// image block gets a good reserve block from the top down. The schemes differ only in
// data: the reserve's share of the device, which header block gets the map and which
// logical block carries it.
#pragma once

#include "badblock/BadBlockMgr.h"

struct FlashFx33Layout {
    u32 reservePer1024; // the default reserve: D * reservePer1024 / 1024 blocks
    u32 mapFromTop;     // the map's logical block: I - mapFromTop
    bool mapInUpper;    // the map in the highest good block, else in the one below it
    const char* file;   // the scheme's error reports
};

class FlashFx33Map {
public:
    static constexpr u32 kUnmapped = 0xFFFFFFFF; // a block the engine leaves out
    static constexpr u32 kHeaderFlag = 0x10000000;
    static constexpr u32 kHeaderBytes = 48;

    FlashFx33Map(const FlashFx33Layout& layout, u32 devBlocks);
    FlashFx33Map(const FlashFx33Map&) = delete;
    FlashFx33Map& operator=(const FlashFx33Map&) = delete;
    ~FlashFx33Map() { Release(); }

    // ---- Initialize ----
    // R (the layout's share, or "BB: max allowed" below D) into m_blk_bad_max, Q = R + 2,
    // with their debug line; then "Serial Number" (default 0).
    void SizeReserve(BadBlockMgr& mgr);
    void ReadSerial(BadBlockMgr& mgr);
    void PostSerial() const;
    // After the base Initialize: the buffers (kept by a later call; a refusal is 553 "NO
    // enough memory gotten\n"), the event-log lines, the top R blocks below I taken out of
    // the program selection but the map's logical block, which is selected, one commit.
    void SetUp(BadBlockMgr& mgr);
    void Release();

    // ---- Power-up ----
    // Per socket while the host answers its failure reports: the header blocks and the
    // replacements of the listed bad blocks. 1 when a report was answered 0.
    int Place(BadBlockMgr& mgr);
    // Every socket's map data from its list.
    void Generate(BadBlockMgr& mgr);

    // ---- Program ----
    u32 MapLogBlk(const BadBlockMgr& mgr) const { return mgr.m_img_blocks - m_layout.mapFromTop; }
    bool IsHeaderPage(const BadBlockMgr& mgr, u32 blk, u32 page) const;
    // The image page; a header page per socket: the image's with its main area the map's
    // slice for that page (0xFF past the data), in the socket's page buffer.
    void PageData(BadBlockMgr& mgr, u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                  ImagePageInfo& window) const;
    // The map's logical block to m_HeaderPhyBlock (with its debug line); any other block
    // itself, or its replacement on a socket that lists it bad.
    void Translate(const BadBlockMgr& mgr, u32 logBlk, u32 phys[4]) const;

    // The members the schemes keep, in their order.
    u32 m_dwBMPBytes = 0;                          // 48 + 4Q
    u8* m_pBMPBuffer[MAX_SOCKET_NUM] = {};         // the map data and one page of 0xFF
    u8* m_pPageBuffer[MAX_SOCKET_NUM] = {};        // a header page being assembled
    u32 m_ReservedAreaBlocks = 0;                  // Q
    u32 m_dwSerialNumber = 0;                      // "Serial Number"
    u32 m_HeaderPhyBlock[MAX_SOCKET_NUM] = {};     // the block the map goes to
    u32 m_HeaderPhyBlockNext[MAX_SOCKET_NUM] = {}; // the other header block, at offset 36

private:
    // Socket s's header blocks: the highest good block and the next one below it, as
    // found (kUnmapped for none); false when the host answered 0.
    bool FindHeaders(BadBlockMgr& mgr, int s, u32& top, u32& low);
    // Socket s's replacements, passing over both blocks the search found; false when the
    // host answered 0.
    bool Replace(BadBlockMgr& mgr, int s, u32 skipA, u32 skipB);
    // The event-log line, then socket s failed; false when the host answered 0.
    bool Fail(BadBlockMgr& mgr, int s, const char* line) const;
    void PutEntry(const BadBlockMgr& mgr, u8* map, u32 blk, u32 value) const;

    FlashFx33Layout m_layout;
    u32 m_dwBufferBytes = 0; // what the map buffers were taken with
    u32 m_dwPageBytes = 0;   // and the page buffers
};
