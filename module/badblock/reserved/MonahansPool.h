// The reserve pool of the Monahans family: R blocks set aside on every socket, each
// listed bad block given the r-th good block of the pool (r its rank among the socket's
// bad blocks), and the socket's relocation table written over the start of the last page
// of block 0, followed by the image's bytes of that page and the scheme's own check code.
//
// The schemes of the family keep their members themselves (their layouts follow the
// target's), and hand them to these pieces; every error is raised at the scheme's site.
//
// Table page, as the device receives it (16-bit fields low byte first; a 16-bit bus
// buffer holds each field exchanged, as it holds bus words high byte first):
//   0  "NR"   2  entry count n   4 + 4j  bad block j   6 + 4j  its replacement (0xFFFF
//   when the block lies in the area or the pool)   4 + 4n .. 4R + 3  0xFF   then the image.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"
#include "badblock/shared/SocketPages.h"

class MonahansPool {
public:
    // Where replacements come from: the area X - R .. X - 1 (X the block above it), walked
    // down from X - 1 or up from `start`. The pool at the top of the device, D - R .. D - 1,
    // is never programmed with image data, whatever X is.
    struct Area {
        u32 reserved; // R
        u32 next;     // X
        u32 start;    // first candidate when walking up
        bool topDown;
    };

    // What the geometry check asks beyond a 64-byte spare area and at most 2048 main bytes.
    enum GeometryRule : u32 {
        GEOMETRY_SIX_BYTE = 0,      // main area in 512-byte sectors, coded in spare 40 on
        GEOMETRY_BOOT_ROM_CODE = 1, // the boot ROM's code spans exactly 2048 + 32 bytes
        GEOMETRY_FILL_PAGES = 2,    // the 24 table pages of block 0 fit in a block
    };

    static const char* const kMemoryRefusal;

    // The page geometry the family serves: 553 "Only Large page devices ..." otherwise.
    static void CheckGeometry(const BadBlockMgr& m, u32 rules, const ErrorSite& site);

    // The "MON:" parameters and "Spare area" of schemes 108 and relatives: R, X and the
    // two flags, each checked (553 with the parameter's text).
    static void ReadMonParameters(BadBlockMgr& m, u32& reserved, u32& next, bool& updateEcc, bool& forceFill,
                                  const ErrorSite& site, const char* flagName = nullptr,
                                  bool* flag = nullptr);
    // Initialize of 108 and the schemes that share its parameters, after the base's: the
    // geometry, the parameters, the selection and the buffers.
    // A scheme's own flag (`flagName` nonzero sets `*flag`, absent false) is read right
    // after "Spare area".
    static void InitializeMon(BadBlockMgr& m, u32 rules, u32& reserved, u32& next, bool& updateEcc,
                              bool& forceFill, u32* reloc[4], SocketPages& pages, const ErrorSite& site,
                              const char* flagName = nullptr, bool* flag = nullptr);
    // A required block count `name` (553 "Missed Special Feature '...'" when absent, "the
    // value of '...' is over range!" above D).
    static u32 ReadReservedCount(BadBlockMgr& m, const char* name, const ErrorSite& site);
    static void OverRange(BadBlockMgr& m, const char* name, const ErrorSite& site);

    // The pool (and an area below the top) left out of programming, one commit; then the
    // four relocation tables of R entries and the four page buffers, taken afresh (an
    // engine that initialises again may ask for a larger R). Refusals are 553
    // kMemoryRefusal.
    static void SetUp(BadBlockMgr& m, const Area& area, u32* reloc[4], SocketPages& pages,
                      const ErrorSite& site);
    static void Release(FlashProgAPI* api, u32* reloc[4], SocketPages& pages);

    // min(image blocks, D - R).
    static u32 ProgBlocks(const BadBlockMgr& m, const Area& area);

    // After the base check: each socket's replacements and table page; a socket whose bad
    // blocks do not fit is failed and gets no table (bit clear in `built`). Non-zero when
    // the host answered a failure with 0.
    static int Build(BadBlockMgr& m, const Area& area, u32* const reloc[4], SocketPages& pages, u8& built);
    // BadBlocksReadNotify: no table until the base check passes, then Build.
    static int ReadNotify(BadBlockMgr& m, const Area& area, u32* const reloc[4], SocketPages& pages,
                          u8& built);

    // Per socket the block's replacement, itself, or unmapped (a bad block of a socket
    // without a table, a hidden entry without a block in the area); 40 beyond the device.
    static void Translate(BadBlockMgr& m, u32* const reloc[4], u8 built, u32 logBlk, u32 phys[4],
                          const ErrorSite& site);

    // The family's page data: 40 beyond the programmed blocks or pages; the image page;
    // with `forceFill` pages P - 24 to P - 2 of block 0 left out; the last page of block 0
    // each built socket's table page completed from the image (true: the caller adds its
    // code to every non-null data[s]).
    static bool PageDataGet(BadBlockMgr& m, const Area& area, const SocketPages& pages, u8 built,
                            bool forceFill, u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                            ImagePageInfo& window, const ErrorSite& site);

    // The six-byte code of each 512-byte main-area sector k at spare 40 + 6k (bus words low
    // byte first on a 16-bit bus).
    static void PutSixByteCodes(const BadBlockMgr& m, u8* page);
    // The two 256-byte Hamming codes of each sector in the same place; on a 16-bit bus
    // bus words low byte first unless `asComputed` keeps the code's own order.
    static void PutHammingCodes(const BadBlockMgr& m, u8* page, bool asComputed);
    // The spare bytes where an on-chip ECC keeps each sector's code, 16k + 8 .. 16k + 15 on
    // either bus width, left erased.
    static void EraseOnChipCodeArea(const BadBlockMgr& m, u8* page);
    // The boot ROM's 30 parity bytes in reverse order at spare 32 .. 61 (bus words low byte
    // first on a 16-bit bus).
    static void PutBootRomParity(const BadBlockMgr& m, u8* page, const u8* ecc);

    // Posts `line` and reports the socket failed (READ, address 0, value 1): true when the
    // host answered 0, which fails the step.
    static bool FailSocket(BadBlockMgr& m, int socket, const char* line);

private:
    static bool Hidden(const BadBlockMgr& m, const Area& area, u32 blk);
    static u32 Replacement(const BadBlockMgr& m, int socket, const Area& area, u32 rank);
    static void StoreField(const BadBlockMgr& m, u8* at, u32 value);
    // Sector k's six code bytes at spare 40 + 6k, pairs exchanged when `exchange`.
    static void StoreSectorCode(const BadBlockMgr& m, u8* page, u32 k, const u8* ecc, bool exchange);
};
