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
    GBBM_PAGE_NONE = 1, // accepted, no spare content
    GBBM_PAGE_LPCB = 2,
    GBBM_PAGE_UBMP = 3,
    GBBM_PAGE_LBMP = 4,
    GBBM_PAGE_KINDS = 5,
};

// How a page size writes its spare bytes.
enum GBBM_SPARE_E : u8 {
    GBBM_SPARE_ADDRESS_ECC = 0, // 512 words: page address, marker, the sector's Hamming code
    GBBM_SPARE_BLANK = 1,       // 512 words on a 16-bit bus where the scheme leaves it erased
    GBBM_SPARE_LARGE = 2,       // 1024 and 2048 words: the marker byte only
};

// Where one 512-byte sector or one 16-byte spare slice of a composed page comes from.
enum GBBM_PART_E : u8 {
    GBBM_PART_BASE = 0,   // as the page starts: the image page laid under it, else 0xFF
    GBBM_PART_BLANK = 1,  // 0xFF
    GBBM_PART_COPY = 2,   // sector: the kind's bytes 0-511; slice: the kind's spare bytes 0-15
    GBBM_PART_HEADER = 3, // sector only: 0xFF but the kind's bytes 0-3 (an empty map's header)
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

// PCB main area: the 8-byte signature, 0x01 0x00, the block (16-bit little-endian), eight
// zero bytes; 0xFF elsewhere.
void BuildPcb(const BadBlockMgr& mgr, u8* page, const char* signature, u32 block);

// BMP main area: 0xFE 0xFC 0x01 0x00, then for each of the first kMaxMapEntries listed bad
// blocks b with from <= b < below, in list order, b and its replacement's index in the
// RBA (both 16-bit little-endian); 0xFF elsewhere.
void BuildBmp(const BadBlockMgr& mgr, u8* page, int socket, u32 from, u32 below, u32 rbaStart);

// The spare style of this page size; 256 words are 552 "Under development.", sizes without
// one are the debug line and 552 "Not defined spare area." at the site. `wide512` is the
// style of 512 words on a 16-bit bus.
GBBM_SPARE_E SpareStyle(const BadBlockMgr& mgr, GBBM_SPARE_E wide512, const ErrorSite& site);

// The spare bytes of a page of `kind` in that style; `address` is the page address the
// address style writes first (not in the LBMP page). A kind the writer does not know:
// debug line and 552 "Not a special block.".
void WriteSpare(const BadBlockMgr& mgr, u8* page, GBBM_PAGE_E kind, GBBM_SPARE_E style, u32 address,
                const ErrorSite& site);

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

// The GBBM2 pages of socket i: UPCB (naming upcb2), LPCB (naming itself), UBMP (the
// unlocked part's replacements), LBMP (the locked part's), each with its spare bytes in
// `style`, then exchanged when due.
void BuildGbbm2Pages(const BadBlockMgr& mgr, const GbbmPageSet& set, int i, u32 rbaStart, u32 unlockedStart,
                     u32 upcb2, u32 lpcb, GBBM_SPARE_E style, const ErrorSite& site);

// The row of `rows` that serves page `page` of control block d; null: the blank page.
const GbbmServeRow* FindServe(const GbbmServeRow* rows, u32 count, u32 d, u32 page);

// Hands every socket its page of `kind` (or, for GBBM_SOURCE_BLANK, the blank page).
void HandPage(const GbbmPageSet& set, const GbbmServeRow* row, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);

// Composes every socket's page by `how` over `image` into the composition pages and hands
// them out.
void HandComposed(const BadBlockMgr& mgr, const GbbmPageSet& set, const u8* image, const GbbmComposition& how,
                  BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);

} // namespace GbbmPages
