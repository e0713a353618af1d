/*
 * Builds the control pages of the GBBM schemes in RAM and hands them to the programmer socket by
 * socket. AllocateSet has to run first; each page then gets its main bytes, its spare bytes and
 * last the byte exchange, because the spare codes are computed over the unexchanged main bytes.
 * When a control block's page is due, FindServe picks the row that describes it, and HandPage,
 * HandDoubled or HandComposed supplies the pointers. The last two both write into the set's
 * composition pages, so what one of them handed out lasts only until the next such call.
 */
#include "badblock/reserved/GbbmPages.h"

#include "ByteOrder.h"
#include "badblock/EccGen.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstring>

namespace GbbmPages {

namespace {

constexpr u32 kSignatureBytes = 8;
constexpr u32 kPcbBlockAt = 10, kPcbZerosAt = 12, kPcbZeros = 8;
// Byte 2 is the default map version. BuildBmp overwrites it with its `version` argument, while
// BuildSubPageBmp leaves it at 0x01.
constexpr u8 kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
constexpr u32 kEntryBytes = 4;
// The address style: a 24-bit page address, then the marker, the code and their padding.
constexpr u32 kAddressBytes = 3;
// The three zeros from kCodeAt on are placeholders that WriteSpare replaces with the computed
// code. With the 3 address bytes in front, the 13 bytes fill exactly one 16-byte spare area.
constexpr u8 kMarkerAndCode[] = {0xFE, 0xFF, 0xFF, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u32 kCodeAt = 3;
// The large style: the marker in byte 5 of the spare area.
constexpr u32 kLargeMarkerAt = 5;
constexpr u32 kLargeCodeAt = 8;
// The wide style: the marker in byte 5 of each 16-byte half of the spare area.
constexpr u32 kWideMarkerAt[2] = {5, 21};

void Fill(u8* p, u32 n, u8 v) {
    std::memset(p, v, n);
}

// n bytes into the spare area from `at`, cut at its end.
void PutSpare(const BadBlockMgr& mgr, u8* spare, u32 at, const u8* src, u32 n) {
    // The bound is tested for each byte, so a write that starts past the spare area does nothing
    // and one that straddles its end is shortened.
    for (u32 k = 0; k < n && at + k < mgr.m_spare_sz_bytes; ++k)
        spare[at + k] = src[k];
}

} // namespace

// Page ranges are inclusive, and 0xFFFFFFFF leaves a row open to the end of the block, so a map
// page repeats from page 4 on. Pages without a row, such as pages 2-3 of control block 0 and all
// of control block 1, make FindServe return null and are served blank.
const GbbmServeRow kGbbm2Serve512[] = {
    {0, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_UPCB, nullptr},
    {0, 4, 0xFFFFFFFF, GBBM_SOURCE_KIND, GBBM_PAGE_UBMP, nullptr},
    {2, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_LPCB, nullptr},
    {2, 2, 3, GBBM_SOURCE_IMAGE, GBBM_PAGE_NONE, nullptr},
    {2, 4, 0xFFFFFFFF, GBBM_SOURCE_KIND, GBBM_PAGE_LBMP, nullptr},
};
const u32 kGbbm2Serve512Rows = sizeof kGbbm2Serve512 / sizeof kGbbm2Serve512[0];

// `signature` must supply at least 8 characters; its terminator is not copied. The block number is
// cut to 16 bits: block 0x07FF is stored as FF 07.
void BuildPcb(const BadBlockMgr& mgr, u8* page, const char* signature, u32 block) {
    Fill(page, mgr.m_page_sz_bytes, 0xFF);
    std::memcpy(page, signature, kSignatureBytes);
    page[8] = 0x01;
    page[9] = 0x00;
    StoreLE16(page + kPcbBlockAt, u16(block));
    Fill(page + kPcbZerosAt, kPcbZeros, 0x00);
}

// The 127-entry cap applies to the list before the range test, so entries outside the range use it
// up too. The limit comes from the sector size: 4 header bytes + 127 * 4 = 512.
void BuildBmp(const BadBlockMgr& mgr, u8* page, int socket, u32 from, u32 below, u32 rbaStart, u8 version) {
    Fill(page, mgr.m_page_sz_bytes, 0xFF);
    std::memcpy(page, kMapHeader, sizeof kMapHeader);
    page[2] = version;
    u32 listed = mgr.ListedBadBlocks(socket);
    if (listed > kMaxMapEntries)
        listed = kMaxMapEntries;
    const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[socket];
    u32 at = sizeof kMapHeader;
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = list[e].blk_num;
        if (b < from || b >= below)
            continue;
        StoreLE16(page + at, u16(b));
        // The replacement must already be in `remap_blk` and lie at or above rbaStart, as the
        // index is an unsigned difference. With rbaStart 2000, block 37 replaced by block 2003
        // gives the entry 25 00 03 00.
        StoreLE16(page + at + 2, u16(list[e].remap_blk - rbaStart));
        at += kEntryBytes;
    }
}

void BuildSubPageBmp(const BadBlockMgr& mgr, u8* page, int socket, u32 from, u32 below, u32 rbaStart) {
    Fill(page, mgr.m_page_sz_bytes, 0xFF);
    u32 subPages = mgr.m_mainarea_sz_bytes / kSectorBytes;
    if (subPages > kMapSubPages)
        subPages = kMapSubPages;
    for (u32 k = 0; k < subPages; ++k)
        std::memcpy(page + k * kSectorBytes, kMapHeader, sizeof kMapHeader);
    const u32 listed = mgr.ListedBadBlocks(socket);
    const BadBlockMgr::BadBlkTable* list = mgr.m_blk_bad_tbl[socket];
    u32 written = 0;
    // Here the cap counts written entries, not listed ones, so blocks outside the range take no
    // room.
    for (u32 e = 0; e < listed && written < subPages * kMaxMapEntries; ++e) {
        const u32 b = list[e].blk_num;
        if (b < from || b >= below)
            continue;
        // Entry 130, for example, is entry 3 of sub-page 1 and starts at byte 512 + 4 + 3 * 4 =
        // 528. The next header is never reached, since 127 entries end exactly at the sub-page's
        // end.
        u8* entry = page + (written / kMaxMapEntries) * kSectorBytes + sizeof kMapHeader +
                    (written % kMaxMapEntries) * kEntryBytes;
        StoreLE16(entry, u16(b));
        StoreLE16(entry + 2, u16(list[e].remap_blk - rbaStart));
        ++written;
    }
}

// The page size is in bus words, which is why 512 needs the word size to be told apart. After an
// error is raised, the blank style is returned so that a caller that continues still has a valid
// value.
GBBM_SPARE_E SpareStyle(const BadBlockMgr& mgr, GBBM_SPARE_E wide512, const ErrorSite& site) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    switch (mgr.m_page_size) {
    case 512:
        return mgr.m_dev_word_size == 1 ? GBBM_SPARE_ADDRESS_ECC : wide512;
    case 1024:
    case 2048:
        return GBBM_SPARE_LARGE;
    case 256:
        api->ExceptionThrow(ALG_ERR_INVALID_REQ_E, site.line, site.file, "Under development.");
        return GBBM_SPARE_BLANK;
    default:
        ose::dbgprintf("m_page_size = %d\n", int(mgr.m_page_size));
        api->ExceptionThrow(ALG_ERR_INVALID_REQ_E, site.line, site.file, "Not defined spare area.");
        return GBBM_SPARE_BLANK;
    }
}

// The main area must be final before this call, since the codes are calculated from it. `kind`
// affects the contents only in the address style; the large and wide styles mark every accepted
// kind alike, and `code` counts only in the large style.
void WriteSpare(const BadBlockMgr& mgr, u8* page, GBBM_PAGE_E kind, GBBM_SPARE_E style, u32 address,
                const ErrorSite& site, GBBM_CODE_E code) {
    if (kind >= GBBM_PAGE_KINDS) {
        ose::dbgprintf("special_block = %d\n", int(kind));
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, site.line, site.file, "Not a special block.");
        return;
    }
    u8* spare = page + mgr.m_mainarea_sz_bytes;
    Fill(spare, mgr.m_spare_sz_bytes, 0xFF);
    const u8 marker = 0xFE;
    if (style == GBBM_SPARE_BLANK)
        return;
    // On a device with only 16 spare bytes the second mark, at byte 21, is dropped by PutSpare.
    if (style == GBBM_SPARE_WIDE_MARKS) {
        for (u32 at : kWideMarkerAt)
            PutSpare(mgr, spare, at, &marker, 1);
        return;
    }
    if (style == GBBM_SPARE_LARGE) {
        PutSpare(mgr, spare, kLargeMarkerAt, &marker, 1);
        u8 sector[4];
        if (code == GBBM_CODE_RFS) {
            XsrRfsEcc(page, sector);
            PutSpare(mgr, spare, kLargeCodeAt, sector, 4);
        } else if (code == GBBM_CODE_ADI) {
            XsrAdiEcc(page, sector, mgr.m_dev_word_size);
            PutSpare(mgr, spare, kLargeCodeAt, sector, 3);
        }
        return;
    }
    if (kind == GBBM_PAGE_NONE)
        return;
    u8 code3[sizeof kMarkerAndCode];
    std::memcpy(code3, kMarkerAndCode, sizeof code3);
    // EccGen3 leaves its result in `ecc_gen`, not in an argument, so it is copied out right after
    // the call.
    EccGen3(page, false);
    std::memcpy(code3 + kCodeAt, ecc_gen, 3);
    u32 at = 0;
    // The LBMP page carries no address, so its marker starts at byte 0 instead of byte 3.
    // Otherwise the address goes low byte first: page 128000 (0x01F400) becomes 00 F4 01.
    if (kind != GBBM_PAGE_LBMP) {
        const u8 addr[kAddressBytes] = {u8(address), u8(address >> 8), u8(address >> 16)};
        PutSpare(mgr, spare, 0, addr, kAddressBytes);
        at = kAddressBytes;
    }
    PutSpare(mgr, spare, at, code3, sizeof code3);
}

bool ExchangeDue(const BadBlockMgr& mgr) {
    return mgr.m_dev_word_size == 2 && !mgr.m_prog_api_p->OptionGet(8);
}

// Must run once per finished page: a second run would swap the bytes back.
void Exchange(const BadBlockMgr& mgr, u8* page) {
    if (ExchangeDue(mgr))
        TableSlotCopy::SwapEndianBuff(page, mgr.m_page_sz_bytes);
}

// Callers need this answer before composing, because Compose writes four full sectors whatever the
// main area's size.
bool CanCompose(const BadBlockMgr& mgr) {
    return mgr.m_mainarea_sz_bytes == kComposedMainBytes;
}

// The base is laid down first, so parts marked GBBM_PART_BASE simply match no branch below and
// keep it. Every kind named by a COPY, SECOND or HEADER part needs a non-null entry in `pages`.
// Source pages are copied as they stand, already exchanged where that was due, and nothing is
// exchanged here.
void Compose(const BadBlockMgr& mgr, u8* out, const u8* image, const GbbmComposition& how,
             const u8* const pages[GBBM_PAGE_KINDS]) {
    const u32 bytes = mgr.m_page_sz_bytes;
    if (how.overImage && image)
        std::memcpy(out, image, bytes);
    else
        Fill(out, bytes, 0xFF);
    for (u32 s = 0; s < 4; ++s) {
        const GbbmPart& p = how.sector[s];
        u8* sector = out + s * kSectorBytes;
        if (p.how == GBBM_PART_BLANK)
            Fill(sector, kSectorBytes, 0xFF);
        else if (p.how == GBBM_PART_COPY)
            std::memcpy(sector, pages[p.kind], kSectorBytes);
        else if (p.how == GBBM_PART_SECOND)
            std::memcpy(sector, pages[p.kind] + kSectorBytes, kSectorBytes);
        else if (p.how == GBBM_PART_HEADER) {
            Fill(sector, kSectorBytes, 0xFF);
            // The header comes from the kind's page rather than from kMapHeader, so it keeps that
            // page's version byte and byte order.
            std::memcpy(sector, pages[p.kind], sizeof kMapHeader);
        } else if (p.how == GBBM_PART_MARKED) {
            static const u8 kMark[4] = {0x01, 0xF8, 0x00, 0x00};
            Fill(sector, kSectorBytes, 0xFF);
            std::memcpy(sector + 4, kMark, sizeof kMark);
        }
    }
    u8* spare = out + mgr.m_mainarea_sz_bytes;
    for (u32 s = 0; s < 4; ++s) {
        const GbbmPart& p = how.slice[s];
        const u32 at = s * kSliceBytes;
        if (p.how == GBBM_PART_BLANK) {
            const u8 blank[kSliceBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            PutSpare(mgr, spare, at, blank, kSliceBytes);
        } else if (p.how == GBBM_PART_COPY || p.how == GBBM_PART_SECOND) {
            // A map has just one spare slice to offer, so SECOND takes the same bytes 0-15 as
            // COPY.
            PutSpare(mgr, spare, at, pages[p.kind] + mgr.m_mainarea_sz_bytes, kSliceBytes);
        } else if (p.how == GBBM_PART_MARKED) {
            u8 marked[kSliceBytes];
            Fill(marked, kSliceBytes, 0xFF);
            marked[4] = 0xFE;
            PutSpare(mgr, spare, at, marked, kSliceBytes);
        }
    }
}

// `blank` is the caller's pointer and `set.blank` a separate copy that is not updated here.
// HandPage reads the copy, so the set given to it must be filled in after this call. A blank page
// already held is kept but refilled for `bytes`, so it must be at least that large.
void AllocateSet(const BadBlockMgr& mgr, const GbbmPageSet& set, u8*& blank, u32 bytes,
                 const ErrorSite& site) {
    for (SocketPages* kind : set.kinds)
        if (kind)
            kind->AllocateFromHeap(bytes, site, mgr.m_prog_api_p);
    set.composed->AllocateFromHeap(bytes, site, mgr.m_prog_api_p);
    if (!blank)
        blank = static_cast<u8*>(ose::heap_alloc(bytes));
    if (!blank) {
        mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, "Malloc is not successful.");
        return;
    }
    Fill(blank, bytes, 0xFF);
}

void ReleaseSet(const BadBlockMgr& mgr, const GbbmPageSet& set, u8*& blank) {
    for (SocketPages* kind : set.kinds)
        if (kind)
            kind->Release(mgr.m_prog_api_p);
    set.composed->Release(mgr.m_prog_api_p);
    ose::heap_free(blank);
    // The null makes a later AllocateSet allocate the page anew instead of filling freed memory.
    blank = nullptr;
}

// Needs the replacements of socket i in its bad-block list and pages allocated for all four kinds.
// The two maps divide the list at unlockedStart; bad blocks inside the RBA fall in neither range
// and get no entry.
void BuildGbbm2Pages(const BadBlockMgr& mgr, const GbbmPageSet& set, int i, u32 rbaStart, u32 unlockedStart,
                     u32 upcb2, u32 lpcb, GBBM_SPARE_E style, const ErrorSite& site, GBBM_CODE_E code,
                     u8 lockedMapVersion, u32 lockedFrom) {
    const u32 pages = mgr.m_blk_sz_pages;
    u8* upcb = set.kinds[GBBM_PAGE_UPCB]->Page(i);
    BuildPcb(mgr, upcb, "ULOCKPCH", upcb2);
    WriteSpare(mgr, upcb, GBBM_PAGE_UPCB, style, rbaStart * pages, site, code);
    Exchange(mgr, upcb);
    u8* lpcbPage = set.kinds[GBBM_PAGE_LPCB]->Page(i);
    BuildPcb(mgr, lpcbPage, "LOCKPCHD", lpcb);
    // The address is that of the device's last block whatever block `lpcb` names: with 4096 blocks
    // of 32 pages it is 4095 * 32 = 131040.
    WriteSpare(mgr, lpcbPage, GBBM_PAGE_LPCB, style, (mgr.m_dev_blocks - 1) * pages, site, code);
    Exchange(mgr, lpcbPage);
    u8* ubmp = set.kinds[GBBM_PAGE_UBMP]->Page(i);
    BuildBmp(mgr, ubmp, i, unlockedStart, rbaStart, rbaStart);
    WriteSpare(mgr, ubmp, GBBM_PAGE_UBMP, style, rbaStart * pages + 2, site, code);
    Exchange(mgr, ubmp);
    u8* lbmp = set.kinds[GBBM_PAGE_LBMP]->Page(i);
    BuildBmp(mgr, lbmp, i, lockedFrom, unlockedStart, rbaStart, lockedMapVersion);
    // The address 0 is a filler, since WriteSpare writes none for the LBMP page.
    WriteSpare(mgr, lbmp, GBBM_PAGE_LBMP, style, 0, site, code);
    Exchange(mgr, lbmp);
}

// The first matching row wins, so the order of rows matters if their ranges overlap.
const GbbmServeRow* FindServe(const GbbmServeRow* rows, u32 count, u32 d, u32 page) {
    for (u32 r = 0; r < count; ++r)
        if (rows[r].control == d && page >= rows[r].firstPage && page <= rows[r].lastPage)
            return &rows[r];
    return nullptr;
}

// Rows with an IMAGE, COMPOSED or DOUBLED source would get the blank page here, so the caller has
// to deal with those sources itself. A kind the set does not hold also falls back to the blank
// page.
void HandPage(const GbbmPageSet& set, const GbbmServeRow* row, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
    mode = row && row->source == GBBM_SOURCE_SHARED_BLANK ? BadBlockMgr::DATA_MODE_SHARED
                                                          : BadBlockMgr::DATA_MODE_PER_DUT;
    const SocketPages* kind = row && row->source == GBBM_SOURCE_KIND ? set.kinds[row->kind] : nullptr;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        data[i] = kind ? kind->Page(i) : set.blank;
}

void HandComposed(const BadBlockMgr& mgr, const GbbmPageSet& set, const u8* image, const GbbmComposition& how,
                  BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u8* pages[GBBM_PAGE_KINDS] = {};
        // Kinds that are not built stay null, which is harmless as long as `how` does not name
        // them.
        for (u32 k = 0; k < GBBM_PAGE_KINDS; ++k)
            pages[k] = set.kinds[k] ? set.kinds[k]->Page(i) : nullptr;
        Compose(mgr, set.composed->Page(i), image, how, pages);
    }
    set.composed->Hand(0x0F, mode, data);
}

// Run it once per freshly composed page: a second run would move code byte 2 from byte 11 into
// byte 10.
void XsrSectorCodes(const BadBlockMgr& mgr, u8* page) {
    u8* spare = page + mgr.m_mainarea_sz_bytes;
    for (u32 q = 0; q < 4; ++q) {
        u8 copy[kSectorBytes];
        const u8* sector = page + q * kSectorBytes;
        // Bytes 0 1 2 3 become 2 3 0 1. The exchange is made in a copy, so the page's main area
        // stays unchanged.
        for (u32 k = 0; k < kSectorBytes; k += 4) {
            copy[k] = sector[k + 2];
            copy[k + 1] = sector[k + 3];
            copy[k + 2] = sector[k];
            copy[k + 3] = sector[k + 1];
        }
        u8 code[3];
        ECC_GenM(code, copy, 0);
        const u32 at = q * kSliceBytes + 8;
        if (at + 4 > mgr.m_spare_sz_bytes)
            return;
        // Byte 11 is saved first because the last store below overwrites it.
        const u8 former11 = spare[at + 3];
        spare[at] = code[1];
        spare[at + 1] = code[0];
        spare[at + 2] = former11;
        spare[at + 3] = code[2];
    }
}

// Runs after Compose, over the composed bytes. Sectors left as the base are coded too, so those
// taken from an image page get a new code.
void SectorCodes(const BadBlockMgr& mgr, u8* page, const GbbmComposition& how) {
    u8* spare = page + mgr.m_mainarea_sz_bytes;
    for (u32 q = 0; q < 4; ++q) {
        if (how.sector[q].how == GBBM_PART_BLANK)
            continue;
        u8 code[3];
        EccGen_S(page + q * kSectorBytes, code);
        PutSpare(mgr, spare, q * kSliceBytes + kLargeCodeAt, code, sizeof code);
    }
}

void HandDoubled(const BadBlockMgr& mgr, const GbbmPageSet& set, GBBM_PAGE_E kind, BadBlockMgr::DATA_MODE_E& mode,
                 u8* data[4]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        u8* out = set.composed->Page(i);
        std::memcpy(out, set.kinds[kind]->Page(i), mgr.m_page_sz_bytes);
        // Replaces main bytes 512-1023 and needs a main area of at least 1024 bytes; with a
        // smaller one it would run into the spare bytes. The spare area stays that of the kind's
        // page.
        std::memcpy(out + kSectorBytes, out, kSectorBytes);
    }
    set.composed->Hand(0x0F, mode, data);
}

} // namespace GbbmPages
