// What every GBBM2 scheme does the same way, over the members each scheme declares itself
// under the same names (the schemes derive from BadBlockMgr directly, nothing between):
// the first part of Initialize, the area reads and checks, the page generation, the
// translation and the 512-word control pages.
#pragma once

#include "badblock/reserved/GbbmArea.h"
#include "badblock/reserved/GbbmPages.h"
#include "badblock/reserved/XsrPartitionTable.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace Gbbm {

constexpr u32 kControlBlocks = 3;

// The version 2.2 schemes keep six control blocks: two kept erased, two UPCBs at the RBA's
// bottom, two LPCBs at the top.
template <class S, class = void> struct HasBlankBlocks : std::false_type {};
template <class S> struct HasBlankBlocks<S, std::void_t<decltype(&S::m_first_blank_blk)>> : std::true_type {};
template <class S> constexpr bool kSixControlBlocks = HasBlankBlocks<S>::value;
// The XSR schemes write a partition page (page kind 1).
template <class S, class = void> struct HasPartitionPage : std::false_type {};
template <class S> struct HasPartitionPage<S, std::void_t<decltype(&S::m_pXSRPARTIPage)>> : std::true_type {};
template <class S> constexpr bool kPartitionPage = HasPartitionPage<S>::value;
// The version 2.2 schemes with the EPIA page also keep the second UPCB's own page.
template <class S, class = void> struct HasEpiaPage : std::false_type {};
template <class S> struct HasEpiaPage<S, std::void_t<decltype(&S::m_pEPIAPage)>> : std::true_type {};
// The ADI layout keeps an empty map page for the second half of its large map pages.
template <class S, class = void> struct HasEmptyMapPage : std::false_type {};
template <class S> struct HasEmptyMapPage<S, std::void_t<decltype(&S::m_pEmptyBMPPage)>> : std::true_type {};
template <class S, class = void> struct HasLockedMapVersion : std::false_type {};
template <class S> struct HasLockedMapVersion<S, std::void_t<decltype(S::kLockedMapVersion)>> : std::true_type {};

// A scheme with a boot area below its image area: bad blocks there get no replacement and
// no map entry (S::kReplacedFrom, the first block of the image area).
template <class S, class = void> struct HasReplacedFrom : std::false_type {};
template <class S> struct HasReplacedFrom<S, std::void_t<decltype(S::kReplacedFrom)>> : std::true_type {};
template <class S> constexpr u32 ReplacedFrom() {
    if constexpr (HasReplacedFrom<S>::value)
        return S::kReplacedFrom;
    else
        return 0;
}
// The LPCB page names the LPCB itself, or (S::kLpcbNamesSecond) the second LPCB.
template <class S, class = void> struct HasLpcbNamesSecond : std::false_type {};
template <class S>
struct HasLpcbNamesSecond<S, std::void_t<decltype(S::kLpcbNamesSecond)>> : std::true_type {};
template <class S> u32 LpcbNamed(const S& s, int i) {
    if constexpr (HasLpcbNamesSecond<S>::value)
        return s.m_second_LPCB_blk[i];
    else
        return s.m_first_LPCB_blk[i];
}

// Byte 2 of the locked map's header: 0x01, or the scheme's own.
template <class S> constexpr u8 LockedMapVersion() {
    if constexpr (HasLockedMapVersion<S>::value)
        return S::kLockedMapVersion;
    else
        return 0x01;
}

template <class S> constexpr u32 ControlBlocks() {
    return kSixControlBlocks<S> ? 6 : kControlBlocks;
}

template <class S> GbbmLayout Layout(const S& s) {
    return {s.m_usRBAStartNo, s.m_usRBABlkAmount, s.m_usUBAStartNo, s.m_UnlockedAreaStartBlk};
}

template <class S> GbbmControlBlocks Control(S& s) {
    if constexpr (kSixControlBlocks<S>)
        return {{s.m_first_blank_blk, s.m_second_blank_blk, s.m_first_UPCB_blk, s.m_second_UPCB_blk},
                4,
                {s.m_first_LPCB_blk, s.m_second_LPCB_blk},
                2};
    else
        return {{s.m_first_UPCB_blk, s.m_second_UPCB_blk}, 2, {s.m_first_LPCB_blk}, 1};
}

template <class S> GbbmPageSet Pages(S& s) {
    SocketPages* partition = nullptr;
    if constexpr (kPartitionPage<S>)
        partition = &s.m_pXSRPARTIPage;
    SocketPages* fifth = nullptr;
    SocketPages* epia = nullptr;
    if constexpr (HasEpiaPage<S>::value) {
        fifth = &s.m_pUPCB2Page;
        epia = &s.m_pEPIAPage;
    }
    if constexpr (HasEmptyMapPage<S>::value)
        fifth = &s.m_pEmptyBMPPage;
    return {{&s.m_pUPCBPage, partition, &s.m_pLPCBPage, &s.m_pUBMPPage, &s.m_pLBMPPage, fifth, epia},
            &s.m_pLargePage,
            s.m_pBlankPage};
}

// "Unlocked area: Start block", the bad-block limit, the base Initialize, the page buffers.
template <class S> void InitializeStart(S& s, const char* file) {
    s.SFValueGetPrivate(s.m_UnlockedAreaParamName, &s.m_UnlockedAreaStartBlk, 183, file);
    GbbmArea::ReadBadBlockLimit(s, ControlBlocks<S>(), {186, file});
    s.BadBlockMgr::Initialize();
    s.m_dwPageBufBytes = (s.m_page_size + s.m_spare_sz_words) * s.m_dev_word_size;
    GbbmPages::AllocateSet(s, Pages(s), s.m_pBlankPage, s.m_dwPageBufBytes, {199, file});
}

// The RBA and UBA parameters with their lines, then (where the scheme reads them) the two OS
// parameters (required, not used).
template <class S> void ReadAreas(S& s, const char* file, bool osParameters = true) {
    GbbmLayout l = Layout(s);
    GbbmArea::ReadAreas(s, l, {226, file});
    s.m_usRBAStartNo = l.rbaStart;
    s.m_usRBABlkAmount = l.rbaBlocks;
    s.m_usUBAStartNo = l.ubaStart;
    if (!osParameters)
        return;
    u32 unused = 0;
    s.SFValueGetPrivate("OS: Start block", &unused, 236, file);
    s.SFValueGetPrivate("OS: Number of blocks", &unused, 238, file);
}

template <class S> void PostUnlockedStart(S& s) {
    char line[64];
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", int(s.m_UnlockedAreaStartBlk));
    s.m_prog_api_p->EventLogPost(line);
}

// The layout checks, the user blocks and the control blocks' selection.
template <class S> void InitializeEnd(S& s, const char* file) {
    GbbmArea::CheckLayout(s, Layout(s), {250, file});
    s.m_usUBABlkAmount = GbbmArea::UserBlocks(s, Layout(s));
    GbbmArea::SelectControlBlocks(s, s.m_usUBABlkAmount, ControlBlocks<S>());
}

// The base acceptance check, then the scheme's pages.
template <class S> int BadBlocksRead(S& s) {
    const int base = s.BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    return s.PCBBufferGenerate();
}

template <class S> int CalculateReplacements(S& s, const char* file) {
    return GbbmArea::CalculateReplacements(s, Layout(s), Control(s), {412, file}, ReplacedFrom<S>());
}

// Replacements, then every socket's pages; a socket with more bad blocks than a map page
// holds is failed. `wide512` is the spare style of 512 words on a 16-bit bus, `code` the
// sector code of large pages. A scheme with a partition page packs its records first and
// builds the page (in the scheme's form `S::kPartiForm`) before the others.
template <class S>
int GeneratePages(S& s, GBBM_SPARE_E wide512, const char* file, GBBM_CODE_E code = GBBM_CODE_NONE) {
    if constexpr (kPartitionPage<S>)
        s.m_partitions.Pack(s, true, {300, file});
    const int replaced = s.CalculateReplacementBlks();
    if (replaced != 0)
        return replaced;
    int result = 0;
    const GbbmPageSet set = Pages(s);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 listed = s.ListedBadBlocks(i);
        if (listed > GbbmPages::kMaxMapEntries) {
            if (!GbbmArea::FailSocket(s, i, "Map table is too small for %d blocks on DUT%d \n", listed))
                result = 1;
            continue;
        }
        const GBBM_SPARE_E style = GbbmPages::SpareStyle(s, wide512, {318, file});
        if constexpr (kPartitionPage<S>) {
            // The page starts erased; the scheme's form fills the main area after the records.
            u8* parti = s.m_pXSRPARTIPage.Page(i);
            std::memset(parti, 0xFF, s.m_dwPageBufBytes);
            s.m_partitions.BuildPage(parti, s.m_mainarea_sz_bytes, S::kPartiForm);
            GbbmPages::WriteSpare(s, parti, GBBM_PAGE_XSRPARTI, style, 0, {330, file}, code);
            GbbmPages::Exchange(s, parti);
        }
        GbbmPages::BuildGbbm2Pages(s, set, i, s.m_usRBAStartNo, s.m_UnlockedAreaStartBlk,
                                   s.m_second_UPCB_blk[i], LpcbNamed(s, i), style, {340, file}, code,
                                   LockedMapVersion<S>(), ReplacedFrom<S>());
    }
    return result;
}

template <class S> void Translate(S& s, u32 logBlk, u32 phys[4], const char* file) {
    if (logBlk > s.NumBlocksProgGet())
        return s.m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 605, file, nullptr);
    GbbmArea::Translate(s, Layout(s), Control(s), s.m_usUBABlkAmount, logBlk, phys, {612, file});
}

template <class S> u32 ProgWords(const S& s, u32 blk) {
    return s.m_prog_spare_area || blk >= s.m_usUBABlkAmount ? s.m_page_size + s.m_spare_sz_words
                                                            : s.m_page_size;
}

template <class S> u32 ReadWords(const S& s) {
    return s.m_prog_spare_area == 1 ? s.m_page_size + s.m_spare_sz_words : s.m_page_size;
}

// The checks every page request starts with; the control block d of a generated page, or
// false for an image page (already handed out).
template <class S>
bool ControlPage(S& s, u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window,
                 u32& d, const char* file) {
    if (blk > s.NumBlocksProgGet() || page > s.m_blk_sz_pages) {
        s.m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 690, file, nullptr);
        return false;
    }
    if (blk < s.m_usUBABlkAmount) {
        s.BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return false;
    }
    d = blk - s.m_usUBABlkAmount;
    if (d >= ControlBlocks<S>()) {
        s.m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 697, file, nullptr);
        return false;
    }
    return true;
}

// The control pages of 512-word pages.
template <class S>
void Serve512(S& s, u32 blk, u32 page, u32 d, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
              ImagePageInfo& window) {
    const GbbmServeRow* row =
        GbbmPages::FindServe(GbbmPages::kGbbm2Serve512, GbbmPages::kGbbm2Serve512Rows, d, page);
    if (row && row->source == GBBM_SOURCE_IMAGE)
        return s.BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    GbbmPages::HandPage(Pages(s), row, mode, data);
}

constexpr u32 kServeEnd = 0xFFFFFFFF;
// The 512-word control pages of the six-block XSR schemes with the erased blocks shared:
// control blocks 0-5 erased, erased, UPCB, second UPCB, LPCB, second LPCB; pages not named
// are the erased page per socket.
inline constexpr GbbmServeRow kSixBlockServe512Narrow[] = {
    {0, 0, kServeEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {1, 0, kServeEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {2, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_UPCB, nullptr},
    {2, 4, kServeEnd, GBBM_SOURCE_KIND, GBBM_PAGE_UBMP, nullptr},
    {4, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_LPCB, nullptr},
    {4, 2, 3, GBBM_SOURCE_KIND, GBBM_PAGE_XSRPARTI, nullptr},
    {4, 4, kServeEnd, GBBM_SOURCE_KIND, GBBM_PAGE_LBMP, nullptr},
};
inline constexpr GbbmServeRow kSixBlockServe512Wide[] = {
    {0, 0, kServeEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {1, 0, kServeEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {2, 0, 0, GBBM_SOURCE_DOUBLED, GBBM_PAGE_UPCB, nullptr},
    {2, 2, 3, GBBM_SOURCE_DOUBLED, GBBM_PAGE_UBMP, nullptr},
    {2, 4, kServeEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {4, 0, 0, GBBM_SOURCE_DOUBLED, GBBM_PAGE_LPCB, nullptr},
    {4, 1, 1, GBBM_SOURCE_DOUBLED, GBBM_PAGE_XSRPARTI, nullptr},
    {4, 2, 3, GBBM_SOURCE_DOUBLED, GBBM_PAGE_LBMP, nullptr},
    {4, 4, kServeEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
};
template <class S> void UnderDevelopment(S& s, const char* file);
template <class S> void NoSpareArea(S& s, const char* file);

// The control pages of the XSR schemes by their serve tables: 512 words on an 8-bit bus
// (`narrow`) and on a 16-bit bus (`wide`, doubled pages), composed large pages on a
// 2048-byte main area (`large`; 2048 words by `large2048` where the scheme has one of
// its own); other sizes refused. The row served, or null.
struct GbbmServeTable {
    const GbbmServeRow* rows;
    u32 count;
};
template <std::size_t N> constexpr GbbmServeTable ServeTable(const GbbmServeRow (&rows)[N]) {
    return {rows, u32(N)};
}
template <class S>
const GbbmServeRow* ServeXsr(S& s, u32 d, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                             GbbmServeTable narrow, GbbmServeTable wide, GbbmServeTable large,
                             const char* file, GbbmServeTable large2048 = {nullptr, 0}) {
    GbbmServeTable table = large;
    switch (s.m_page_size) {
    case 512:
        table = s.m_dev_word_size == 2 ? wide : narrow;
        break;
    case 1024:
    case 2048:
        if (!GbbmPages::CanCompose(s)) {
            NoSpareArea(s, file);
            return nullptr;
        }
        if (s.m_page_size == 2048 && large2048.rows)
            table = large2048;
        break;
    case 256:
        UnderDevelopment(s, file);
        return nullptr;
    default:
        NoSpareArea(s, file);
        return nullptr;
    }
    const GbbmPageSet set = Pages(s);
    const GbbmServeRow* row = GbbmPages::FindServe(table.rows, table.count, d, page);
    if (row && row->source == GBBM_SOURCE_COMPOSED)
        GbbmPages::HandComposed(s, set, nullptr, *row->composition, mode, data);
    else if (row && row->source == GBBM_SOURCE_DOUBLED)
        GbbmPages::HandDoubled(s, set, row->kind, mode, data);
    else
        GbbmPages::HandPage(set, row, mode, data);
    return row;
}

template <class S> void UnderDevelopment(S& s, const char* file) {
    s.m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, 760, file, "Under development.");
}

template <class S> void NoSpareArea(S& s, const char* file) {
    ose::dbgprintf("m_page_size = %d\n", int(s.m_page_size));
    s.m_prog_api_p->ExceptionThrow(ALG_ERR_INVALID_REQ_E, 766, file, "Not defined spare area.");
}

} // namespace Gbbm
