// The generated pages of the GBBM schemes: partition-control pages (PCB: a signature, a
// version and one block number), block-map pages (BMP: a header and one entry per
// replaced block), their spare bytes by page size, the byte exchange of a 16-bit bus, and
// the composition of a 2048-byte main area from 512-byte sectors and 16-byte spare slices
// of those pages (and of the image page it may be laid over). What the schemes differ in
// (signatures, which page goes where) comes in as data.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"
#include "badblock/shared/SocketPages.h"

// Page kinds, as the spare writer numbers them.
enum GBBM_PAGE_E : u8 {
    GBBM_PAGE_UPCB = 0,
    GBBM_PAGE_NONE = 1,     // accepted, no spare content
    GBBM_PAGE_XSRPARTI = 1, // the XSR schemes' partition page: no spare content on 512 words x8
    GBBM_PAGE_LPCB = 2,
    GBBM_PAGE_UBMP = 3,
    GBBM_PAGE_LBMP = 4,
    GBBM_PAGE_UPCB2 = 5,     // version 2.2: the second UPCB's own page (naming the first)
    GBBM_PAGE_EMPTY_BMP = 5, // the ADI layout: a map page with its header only
    GBBM_PAGE_EPIA = 6,      // version 2.2: the EPIA information page
    GBBM_PAGE_KINDS = 7,
};

// How a page size writes its spare bytes.
enum GBBM_SPARE_E : u8 {
    GBBM_SPARE_ADDRESS_ECC = 0, // 512 words: page address, marker, the sector's Hamming code
    GBBM_SPARE_BLANK = 1,       // 512 words on a 16-bit bus where the scheme leaves it erased
    GBBM_SPARE_LARGE = 2,       // 1024 and 2048 words: the marker byte, then the scheme's sector code
    GBBM_SPARE_WIDE_MARKS = 3,  // 512 words on a 16-bit bus: the marker in bytes 5 and 21
};

// The sector code large pages carry in their spare area from byte 8, over main bytes 0-511.
enum GBBM_CODE_E : u8 {
    GBBM_CODE_NONE = 0,
    GBBM_CODE_RFS = 1, // the 3-byte code and the sector's parity byte (XsrRfsEcc), bytes 8-11
    GBBM_CODE_ADI = 2, // the rotated 3-byte code in the bus's layout (XsrAdiEcc), bytes 8-10
};

// Where one 512-byte sector or one 16-byte spare slice of a composed page comes from.
enum GBBM_PART_E : u8 {
    GBBM_PART_BASE = 0,   // as the page starts: the image page laid under it, else 0xFF
    GBBM_PART_BLANK = 1,  // 0xFF
    GBBM_PART_COPY = 2,   // sector: the kind's bytes 0-511; slice: the kind's spare bytes 0-15
    GBBM_PART_HEADER = 3, // sector only: 0xFF but the kind's bytes 0-3 (an empty map's header)
    GBBM_PART_MARKED = 4, // marked blank: sector 0xFF but bytes 4-7 01 F8 00 00, slice 0xFF but byte 4 0xFE
    GBBM_PART_SECOND = 5, // sector: the kind's bytes 512-1023 (a map's second sub-page); slice as COPY
};

struct GbbmPart {
    GBBM_PART_E how;
    GBBM_PAGE_E kind;
};

// One composed page: whether it is laid over an image page, four sectors, four slices.
struct GbbmComposition {
    bool overImage;
    GbbmPart sector[4];
    GbbmPart slice[4];
};

// A PCB page of `kind` in sectors 0-1 and slices 0-1 of a composed page; sectors 2-3 and
// slices 2-3 those of the page below (the image page, else erased).
constexpr GbbmComposition GbbmPcbComposition(GBBM_PAGE_E kind, bool overImage) {
    return {overImage,
            {{GBBM_PART_COPY, kind}, {GBBM_PART_COPY, kind}, {GBBM_PART_BASE, kind}, {GBBM_PART_BASE, kind}},
            {{GBBM_PART_COPY, kind}, {GBBM_PART_COPY, kind}, {GBBM_PART_BASE, kind}, {GBBM_PART_BASE, kind}}};
}
// `first` in sectors 0-1 and slices 0-1, `second` in sectors 2-3 and slices 2-3 (each its
// bytes 0-511 and its first slice); GBBM_PAGE_KINDS as `second`: erased.
constexpr GbbmComposition GbbmPairComposition(GBBM_PAGE_E first, GBBM_PAGE_E second) {
    const GbbmPart a{GBBM_PART_COPY, first};
    const GbbmPart b = second == GBBM_PAGE_KINDS ? GbbmPart{GBBM_PART_BLANK, first} : GbbmPart{GBBM_PART_COPY, second};
    return {false, {a, a, b, b}, {a, a, b, b}};
}
// A four-sub-page BMP of `kind`: sub-page 0 in sectors 0-1, sub-page 1 in sectors 2-3, the
// map's spare slice in all four.
constexpr GbbmComposition GbbmSubPageMapComposition(GBBM_PAGE_E kind) {
    const GbbmPart first{GBBM_PART_COPY, kind};
    const GbbmPart second{GBBM_PART_SECOND, kind};
    return {false, {first, first, second, second}, {first, first, first, first}};
}
// A BMP page of `kind` in sectors 0-1, its header in sectors 2-3, its spare slice in all four.
constexpr GbbmComposition GbbmMapComposition(GBBM_PAGE_E kind) {
    return {
        false,
        {{GBBM_PART_COPY, kind}, {GBBM_PART_COPY, kind}, {GBBM_PART_HEADER, kind}, {GBBM_PART_HEADER, kind}},
        {{GBBM_PART_COPY, kind}, {GBBM_PART_COPY, kind}, {GBBM_PART_COPY, kind}, {GBBM_PART_COPY, kind}}};
}

// The pages a scheme keeps: one set of four socket pages per kind it builds (null for the
// others), the composition pages and one erased page all sockets share.
struct GbbmPageSet {
    SocketPages* kinds[GBBM_PAGE_KINDS];
    SocketPages* composed;
    u8* blank;
};

// What a control block's page is, by page-size class: one row a run of pages.
enum GBBM_SOURCE_E : u8 {
    GBBM_SOURCE_BLANK = 0,    // the shared erased page, handed per socket
    GBBM_SOURCE_KIND = 1,     // the socket's page of `kind`
    GBBM_SOURCE_IMAGE = 2,    // the image's own page of the logical block, shared
    GBBM_SOURCE_COMPOSED = 3, // composed per socket by `composition`
    GBBM_SOURCE_SHARED_BLANK = 4, // the erased page, one for all sockets
    GBBM_SOURCE_DOUBLED = 5,  // 512 words on a 16-bit bus: the kind's page with its first
                              // 512 bytes again in main bytes 512-1023
};

struct GbbmServeRow {
    u32 control; // control block d
    u32 firstPage, lastPage;
    GBBM_SOURCE_E source;
    GBBM_PAGE_E kind;
    const GbbmComposition* composition;
};

namespace GbbmPages {

// The GBBM2 control pages of 512-word pages: the first UPCB block carries the UPCB page
// twice, then two erased pages, then the UBMP page; the LPCB block the LPCB page twice,
// two pages of the image's own, then the LBMP page; the second UPCB block nothing.
extern const GbbmServeRow kGbbm2Serve512[];
extern const u32 kGbbm2Serve512Rows;

constexpr u32 kSectorBytes = 512;
constexpr u32 kSliceBytes = 16;
constexpr u32 kComposedMainBytes = 4 * kSectorBytes;
// Entries a block-map page holds: its used part stays within one sector.
constexpr u32 kMaxMapEntries = 127;
// The version 2.2 map: four 512-byte sub-pages of kMaxMapEntries entries each.
constexpr u32 kMapSubPages = 4;

// PCB main area: the 8-byte signature, 0x01 0x00, the block (16-bit little-endian), eight
// zero bytes; 0xFF elsewhere.
void BuildPcb(const BadBlockMgr& mgr, u8* page, const char* signature, u32 block);

// BMP main area: 0xFE 0xFC `version` 0x00, then for each of the first kMaxMapEntries listed bad
// blocks b with from <= b < below, in list order, b and its replacement's index in the
// RBA (both 16-bit little-endian); 0xFF elsewhere.
void BuildBmp(const BadBlockMgr& mgr, u8* page, int socket, u32 from, u32 below, u32 rbaStart, u8 version = 0x01);
// The version 2.2 map: up to kMapSubPages sub-pages of kSectorBytes, each with that header;
// the entries fill sub-page 0 with kMaxMapEntries, then sub-page 1, and so on. Sub-pages not
// within the main area are not built, and entries past the last one built are left out
// (the caller fails a socket with more).
void BuildSubPageBmp(const BadBlockMgr& mgr, u8* page, int socket, u32 from, u32 below, u32 rbaStart);

// The spare style of this page size; 256 words are 552 "Under development.", sizes without
// one are the debug line and 552 "Not defined spare area." at the site. `wide512` is the
// style of 512 words on a 16-bit bus.
GBBM_SPARE_E SpareStyle(const BadBlockMgr& mgr, GBBM_SPARE_E wide512, const ErrorSite& site);

// The spare bytes of a page of `kind` in that style; `address` is the page address the
// address style writes first (not in the LBMP page). A kind the writer does not know:
// debug line and 552 "Not a special block.".
void WriteSpare(const BadBlockMgr& mgr, u8* page, GBBM_PAGE_E kind, GBBM_SPARE_E style, u32 address,
                const ErrorSite& site, GBBM_CODE_E code = GBBM_CODE_NONE);

// Whether the two bytes of every bus word of a generated page are exchanged: on a 16-bit
// bus whose image does not store words low byte first.
bool ExchangeDue(const BadBlockMgr& mgr);
// That exchange over the whole page (main and spare), when due.
void Exchange(const BadBlockMgr& mgr, u8* page);

// Whether pages can be composed on this device: a 2048-byte main area.
bool CanCompose(const BadBlockMgr& mgr);

// Composes into out (one page, main and spare): the image page `image` copied whole when
// the composition lies over one (null: 0xFF), then the sectors and slices from the
// socket's pages of each kind (`pages[kind]`). Spare bytes past the slices stay as the
// base left them.
void Compose(const BadBlockMgr& mgr, u8* out, const u8* image, const GbbmComposition& how,
             const u8* const pages[GBBM_PAGE_KINDS]);

// The set's pages from the kernel heap, `bytes` each, erased, and the blank page (kept by
// the caller in `blank`); pages held already are kept. A refusal is 553 "Malloc is not
// successful." at the site.
void AllocateSet(const BadBlockMgr& mgr, const GbbmPageSet& set, u8*& blank, u32 bytes,
                 const ErrorSite& site);
// Gives them back.
void ReleaseSet(const BadBlockMgr& mgr, const GbbmPageSet& set, u8*& blank);

// The GBBM2 pages of socket i: UPCB (naming upcb2), LPCB (naming lpcb), UBMP (the
// unlocked part's replacements), LBMP (the locked part's from `lockedFrom`), each with its
// spare bytes in `style`, then exchanged when due.
void BuildGbbm2Pages(const BadBlockMgr& mgr, const GbbmPageSet& set, int i, u32 rbaStart, u32 unlockedStart,
                     u32 upcb2, u32 lpcb, GBBM_SPARE_E style, const ErrorSite& site,
                     GBBM_CODE_E code = GBBM_CODE_NONE, u8 lockedMapVersion = 0x01, u32 lockedFrom = 0);

// The sector codes a 2048-byte main area carries for the XSR layer on a 16-bit bus: for
// each sector q, the 16-bit code over the sector taken as big-endian words (ECC_GenM over
// a copy with the halves of every 4-byte group exchanged) into slice q: byte 8 code byte
// 1, byte 9 code byte 0, byte 10 the slice's former byte 11, byte 11 code byte 2.
void XsrSectorCodes(const BadBlockMgr& mgr, u8* page);

// The sector codes of a composed page: bytes 8-10 of the slice of every sector `how` does
// not leave blank become EccGen_S over that sector (slice bytes 0-7 and 11-15 as composed).
void SectorCodes(const BadBlockMgr& mgr, u8* page, const GbbmComposition& how);

// The row of `rows` that serves page `page` of control block d; null: the blank page.
const GbbmServeRow* FindServe(const GbbmServeRow* rows, u32 count, u32 d, u32 page);

// Hands every socket its page of `kind` (or, for GBBM_SOURCE_BLANK and no row, the blank
// page; GBBM_SOURCE_SHARED_BLANK: the blank page in shared mode).
void HandPage(const GbbmPageSet& set, const GbbmServeRow* row, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);

// Composes every socket's page by `how` over `image` into the composition pages and hands
// them out.
void HandComposed(const BadBlockMgr& mgr, const GbbmPageSet& set, const u8* image, const GbbmComposition& how,
                  BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);

// Doubles every socket's page of `kind` into the composition pages and hands them out.
void HandDoubled(const BadBlockMgr& mgr, const GbbmPageSet& set, GBBM_PAGE_E kind, BadBlockMgr::DATA_MODE_E& mode,
                 u8* data[4]);

} // namespace GbbmPages
