// The GBBM version 2.2 layout with partition and EPIA pages: the GBBM2 reserved block area
// with six control blocks a socket (two kept erased, two UPCBs at the RBA's bottom, two LPCBs
// at the device's top), the numbered partition groups on the LPCB, an EPIA page from four
// host parameters on the UPCBs, block maps of four 512-byte sub-pages, and on large pages
// each composed sector with its complemented Hamming code.
//
// The two registrations of this layout differ only in their name, file and whether every pass
// from block 0 builds the pages again; each is this class over its own identity, so each
// derives from BadBlockMgr directly.
#pragma once

#include "ByteOrder.h"
#include "badblock/BadBlockMgr.h"
#include "badblock/reserved/GbbmScheme.h"
#include "badblock/reserved/XsrPartitionTable.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SocketPages.h"
#include "platform/ose.h"

#include <cstring>

struct Gbbm22Identity {
    const char* file;
    const char* ctorLine;
    const char* dtorLine;
    // Page 0 of logical block 0 builds every generated page again first.
    bool regenerateAtStart;
};

namespace Gbbm22 {

constexpr u32 kEnd = 0xFFFFFFFF;
// The 28 page buffers: seven kinds of four sockets, in this order in the work space.
constexpr GBBM_PAGE_E kWorkSpaceOrder[] = {GBBM_PAGE_UPCB, GBBM_PAGE_XSRPARTI, GBBM_PAGE_UBMP, GBBM_PAGE_LBMP,
                                           GBBM_PAGE_LPCB, GBBM_PAGE_EPIA,     GBBM_PAGE_UPCB2};
constexpr u32 kWorkSpacePages = sizeof kWorkSpaceOrder / sizeof kWorkSpaceOrder[0] * MAX_SOCKET_NUM;
constexpr u32 kEpiaInfoBytes = 512;
constexpr u32 kEpiaTextBytes = 252;

// Control blocks 0-5: erased, erased, UPCB, second UPCB, LPCB, second LPCB. Pages not
// named are the erased page per socket.
inline constexpr GbbmServeRow kServe512Narrow[] = {
    {2, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_UPCB, nullptr},
    {2, 4, kEnd, GBBM_SOURCE_KIND, GBBM_PAGE_UBMP, nullptr},
    {4, 0, 1, GBBM_SOURCE_KIND, GBBM_PAGE_LPCB, nullptr},
    {4, 2, 3, GBBM_SOURCE_KIND, GBBM_PAGE_XSRPARTI, nullptr},
    {4, 4, kEnd, GBBM_SOURCE_KIND, GBBM_PAGE_LBMP, nullptr},
};
// Doubled pages: only a map's first sub-page is served.
inline constexpr GbbmServeRow kServe512Wide[] = {
    {2, 0, 0, GBBM_SOURCE_DOUBLED, GBBM_PAGE_UPCB, nullptr},
    {2, 2, 3, GBBM_SOURCE_DOUBLED, GBBM_PAGE_UBMP, nullptr},
    {4, 0, 0, GBBM_SOURCE_DOUBLED, GBBM_PAGE_LPCB, nullptr},
    {4, 1, 1, GBBM_SOURCE_DOUBLED, GBBM_PAGE_XSRPARTI, nullptr},
    {4, 2, 3, GBBM_SOURCE_DOUBLED, GBBM_PAGE_LBMP, nullptr},
};
inline constexpr GbbmComposition kUpcbOverBlank = GbbmPairComposition(GBBM_PAGE_UPCB, GBBM_PAGE_KINDS);
inline constexpr GbbmComposition kLpcbAndParti = GbbmPairComposition(GBBM_PAGE_LPCB, GBBM_PAGE_XSRPARTI);
inline constexpr GbbmComposition kUbmp = GbbmSubPageMapComposition(GBBM_PAGE_UBMP);
inline constexpr GbbmComposition kLbmp = GbbmSubPageMapComposition(GBBM_PAGE_LBMP);
inline constexpr GbbmServeRow kServe1024[] = {
    {2, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UPCB, &kUpcbOverBlank},
    {2, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UBMP, &kUbmp},
    {4, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LPCB, &kLpcbAndParti},
    {4, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LBMP, &kLbmp},
};
// On 2048 words both UPCBs carry the EPIA page beside them, every slice from the UPCB page.
constexpr GbbmComposition EpiaComposition(GBBM_PAGE_E pcb) {
    const GbbmPart upcb{GBBM_PART_COPY, GBBM_PAGE_UPCB};
    const GbbmPart epia{GBBM_PART_COPY, GBBM_PAGE_EPIA};
    return {false, {{GBBM_PART_COPY, pcb}, {GBBM_PART_COPY, pcb}, epia, epia}, {upcb, upcb, upcb, upcb}};
}
inline constexpr GbbmComposition kUpcbAndEpia = EpiaComposition(GBBM_PAGE_UPCB);
inline constexpr GbbmComposition kUpcb2AndEpia = EpiaComposition(GBBM_PAGE_UPCB2);
inline constexpr GbbmServeRow kServe2048[] = {
    {2, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UPCB, &kUpcbAndEpia},
    {2, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UBMP, &kUbmp},
    {3, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UPCB2, &kUpcb2AndEpia},
    {3, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UBMP, &kUbmp},
    {4, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LPCB, &kLpcbAndParti},
    {4, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LBMP, &kLbmp},
};

} // namespace Gbbm22

template <const Gbbm22Identity& Id> class Gbbm22Scheme : public BadBlockMgr {
public:
    Gbbm22Scheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                 FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                 u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                      dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
          m_DataWidth(widthBits), m_UnlockedAreaParamName("Unlocked area: Start block") {
        std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
        ose::dbgprintf("%s", Id.ctorLine);
    }
    ~Gbbm22Scheme() override {
        ose::dbgprintf("%s", Id.dtorLine);
        GbbmPages::ReleaseSet(*this, Gbbm::Pages(*this), m_pBlankPage);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<Gbbm22Scheme>(p); }

    void Initialize() override {
        m_partitions.ReadNumbered(*this, {170, Id.file});
        SFValueGetPrivate(m_UnlockedAreaParamName, &m_UnlockedAreaStartBlk, 183, Id.file);
        GbbmArea::ReadBadBlockLimit(*this, 6, {186, Id.file});
        BadBlockMgr::Initialize();
        m_dwPageBufBytes = (m_page_size + m_spare_sz_words) * m_dev_word_size;
        AllocatePages();
        Gbbm::ReadAreas(*this, Id.file, false);
        Gbbm::PostUnlockedStart(*this);
        ReadEpia();
        Gbbm::InitializeEnd(*this, Id.file);
    }
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        Gbbm::Translate(*this, logBlk, phys, Id.file);
    }
    u32 NumBlocksProgGet() override { return m_usUBABlkAmount + 6; }
    u32 NumBlocksReadGet() override { return m_usUBABlkAmount; }
    u32 NumWordsProgPerPageGet(u32 blk, u32) override { return Gbbm::ProgWords(*this, blk); }
    u32 NumWordsReadPerPageGet(u32, u32) override { return Gbbm::ReadWords(*this); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override { return Gbbm::BadBlocksRead(*this); }
    void NewImageDataNotify() override {}

    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();

    static const XsrPartiForm& kPartiForm;

    u8 m_DataWidth;
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_usUBABlkAmount = 0;
    u32 m_UnlockedAreaStartBlk = 0;
    u32 m_first_blank_blk[MAX_SOCKET_NUM] = {};
    u32 m_second_blank_blk[MAX_SOCKET_NUM] = {};
    u32 m_first_LPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_second_LPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_first_UPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_second_UPCB_blk[MAX_SOCKET_NUM] = {};
    u32 m_EPIAID = 0;
    u32 m_EPIASize = 0;
    u8 m_EPIAInfo[Gbbm22::kEpiaInfoBytes];
    u32 m_dwPageBufBytes = 0;
    SocketPages m_pUPCBPage;
    SocketPages m_pXSRPARTIPage;
    SocketPages m_pLPCBPage;
    SocketPages m_pUBMPPage;
    SocketPages m_pLBMPPage;
    u8* m_pBlankPage = nullptr;
    SocketPages m_pLargePage;
    SocketPages m_pUPCB2Page;
    SocketPages m_pEPIAPage;
    XsrPartitionTable m_partitions;
    const char* m_UnlockedAreaParamName;

private:
    void AllocatePages();
    void ReadEpia();
    void CopyText(const char* name, u8* field);
    void BuildEpia(u8* page) const;
    // Listed bad blocks a socket's maps hold: on 512-word pages only the first sub-page is
    // served, so more would be lost.
    u32 MapCapacity() const {
        return m_page_size == 512 ? GbbmPages::kMaxMapEntries : 2 * GbbmPages::kMaxMapEntries;
    }
};

template <const Gbbm22Identity& Id> const XsrPartiForm& Gbbm22Scheme<Id>::kPartiForm = kXsrPartiGbbm22;

template <const Gbbm22Identity& Id> void Gbbm22Scheme<Id>::AllocatePages() {
    // The seven kinds one after another in the host's work space, one size check for all;
    // the composition pages and the erased page from the kernel heap.
    const GbbmPageSet set = Gbbm::Pages(*this);
    u32 offset = 0;
    for (GBBM_PAGE_E kind : Gbbm22::kWorkSpaceOrder) {
        set.kinds[kind]->AllocateFromWorkSpace(m_prog_api_p, m_dwPageBufBytes, {199, Id.file}, offset,
                                               Gbbm22::kWorkSpacePages * m_dwPageBufBytes);
        offset += MAX_SOCKET_NUM * m_dwPageBufBytes;
    }
    const GbbmPageSet heap = {{}, &m_pLargePage, nullptr};
    GbbmPages::AllocateSet(*this, heap, m_pBlankPage, m_dwPageBufBytes, {201, Id.file});
}

template <const Gbbm22Identity& Id> void Gbbm22Scheme<Id>::ReadEpia() {
    SFValueGetPrivate("EPIAID", &m_EPIAID, 240, Id.file);
    SFValueGetPrivate("EPIASize", &m_EPIASize, 242, Id.file);
    std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
    CopyText("EPIAInf1", m_EPIAInfo);
    CopyText("EPIAInf2", m_EPIAInfo + Gbbm22::kEpiaTextBytes);
}

template <const Gbbm22Identity& Id> void Gbbm22Scheme<Id>::CopyText(const char* name, u8* field) {
    // At most the field: a shorter text ends with one 00, the rest stays 0xFF; an absent
    // text leaves the field 0xFF.
    char* text = nullptr;
    m_prog_api_p->SFStringGet(name, &text);
    if (!text)
        return;
    u32 n = 0;
    while (n < Gbbm22::kEpiaTextBytes && text[n] != '\0')
        ++n;
    std::memcpy(field, text, n);
    if (n < Gbbm22::kEpiaTextBytes)
        field[n] = 0x00;
}

template <const Gbbm22Identity& Id> void Gbbm22Scheme<Id>::BuildEpia(u8* page) const {
    std::memset(page, 0xFF, m_mainarea_sz_bytes);
    StoreLE32(page, m_EPIAID);
    StoreLE32(page + 4, m_EPIASize);
    std::memcpy(page + 8, m_EPIAInfo, 2 * Gbbm22::kEpiaTextBytes);
}

template <const Gbbm22Identity& Id> int Gbbm22Scheme<Id>::CalculateReplacementBlks() {
    const int result = Gbbm::CalculateReplacements(*this, Id.file);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        ose::dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", i, int(m_first_UPCB_blk[i]),
                       i, int(m_first_LPCB_blk[i]));
    return result;
}

template <const Gbbm22Identity& Id> int Gbbm22Scheme<Id>::PCBBufferGenerate() {
    m_partitions.Pack(*this, false, {300, Id.file});
    const int replaced = CalculateReplacementBlks();
    if (replaced != 0)
        return replaced;
    int result = 0;
    const u32 pages = m_blk_sz_pages;
    const ErrorSite site{340, Id.file};
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        for (SocketPages* kind : {&m_pUBMPPage, &m_pLBMPPage, &m_pXSRPARTIPage, &m_pEPIAPage})
            std::memset(kind->Page(i), 0xFF, m_dwPageBufBytes);
        const u32 listed = ListedBadBlocks(i);
        if (listed > MapCapacity()) {
            if (!GbbmArea::FailSocket(*this, i, "Map table is too small for %d blocks on DUT%d \n", listed))
                result = 1;
            continue;
        }
        const GBBM_SPARE_E style = GbbmPages::SpareStyle(*this, GBBM_SPARE_WIDE_MARKS, {318, Id.file});
        // Kinds 0-6 in order, each with its spare bytes (the second UPCB and the EPIA page
        // as the LBMP: no page address), then exchanged when due.
        u8* upcb = m_pUPCBPage.Page(i);
        GbbmPages::BuildPcb(*this, upcb, "ULOCKPCH", m_second_UPCB_blk[i]);
        GbbmPages::WriteSpare(*this, upcb, GBBM_PAGE_UPCB, style, m_usRBAStartNo * pages, site);
        u8* parti = m_pXSRPARTIPage.Page(i);
        m_partitions.BuildPage(parti, m_mainarea_sz_bytes, kPartiForm);
        GbbmPages::WriteSpare(*this, parti, GBBM_PAGE_XSRPARTI, style, 0, site);
        u8* lpcb = m_pLPCBPage.Page(i);
        GbbmPages::BuildPcb(*this, lpcb, "LOCKPCHD", m_second_LPCB_blk[i]);
        GbbmPages::WriteSpare(*this, lpcb, GBBM_PAGE_LPCB, style, (m_dev_blocks - 1) * pages, site);
        u8* ubmp = m_pUBMPPage.Page(i);
        GbbmPages::BuildSubPageBmp(*this, ubmp, i, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_usRBAStartNo);
        GbbmPages::WriteSpare(*this, ubmp, GBBM_PAGE_UBMP, style, m_usRBAStartNo * pages + 2, site);
        u8* lbmp = m_pLBMPPage.Page(i);
        GbbmPages::BuildSubPageBmp(*this, lbmp, i, 0, m_UnlockedAreaStartBlk, m_usRBAStartNo);
        GbbmPages::WriteSpare(*this, lbmp, GBBM_PAGE_LBMP, style, 0, site);
        u8* upcb2 = m_pUPCB2Page.Page(i);
        GbbmPages::BuildPcb(*this, upcb2, "ULOCKPCH", m_first_UPCB_blk[i]);
        GbbmPages::WriteSpare(*this, upcb2, GBBM_PAGE_LBMP, style, 0, site);
        u8* epia = m_pEPIAPage.Page(i);
        BuildEpia(epia);
        GbbmPages::WriteSpare(*this, epia, GBBM_PAGE_LBMP, style, 0, site);
        for (u8* page : {upcb, parti, lpcb, ubmp, lbmp, upcb2, epia})
            GbbmPages::Exchange(*this, page);
    }
    return result;
}

template <const Gbbm22Identity& Id>
void Gbbm22Scheme<Id>::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (Id.regenerateAtStart && blk == 0 && page == 0)
        PCBBufferGenerate();
    u32 d = 0;
    if (!Gbbm::ControlPage(*this, blk, page, mode, data, window, d, Id.file))
        return;
    if (blk == 511)
        ose::dbgprintf("block_num = 511, blk_num = %d\n", int(d));
    const GbbmServeRow* row =
        Gbbm::ServeXsr(*this, d, page, mode, data, Gbbm::ServeTable(Gbbm22::kServe512Narrow),
                       Gbbm::ServeTable(Gbbm22::kServe512Wide), Gbbm::ServeTable(Gbbm22::kServe1024), Id.file,
                       Gbbm::ServeTable(Gbbm22::kServe2048));
    if (!row || row->source != GBBM_SOURCE_COMPOSED)
        return;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        GbbmPages::SectorCodes(*this, data[i], *row->composition);
}
