/*
 * Runs a reserved-area scheme: a boot area at the front, image blocks at their own numbers, and
 * six control blocks at the start of the RBA that carry generated pages. Initialize reads the
 * parameters, refuses layouts the later arithmetic cannot handle and sets the program selection.
 * Once the bad blocks are known, BadBlocksReadNotify checks each socket against its limits and
 * builds the control pages. BlockNumTranslate and PageDataGet then work from the control block
 * numbers and page buffers held in the members, so they depend on both earlier steps. Much of the
 * work is done by the shared Gbbm helpers, which get this object and read its members.
 */
#include "badblock/reserved/BBMgr_ADI_XSR.h"

#include "badblock/BBSchemeList.h"
#include "badblock/reserved/GbbmScheme.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_ADI_XSR";
constexpr u32 kEnd = 0xFFFFFFFF;
constexpr u32 kLine = 128;

// Page 1 of both PCB blocks: the map, then the empty map, whose sectors carry its own code.
constexpr GbbmComposition kUpcbOverBlank = GbbmPairComposition(GBBM_PAGE_UPCB, GBBM_PAGE_KINDS);
constexpr GbbmComposition kLpcbAndParti = GbbmPairComposition(GBBM_PAGE_LPCB, GBBM_PAGE_XSRPARTI);
constexpr GbbmComposition kUbmpAndEmpty = GbbmPairComposition(GBBM_PAGE_UBMP, GBBM_PAGE_EMPTY_BMP);
constexpr GbbmComposition kLbmpAndEmpty = GbbmPairComposition(GBBM_PAGE_LBMP, GBBM_PAGE_EMPTY_BMP);
// Rows for large pages, by control block. Blocks 0 and 1 are served from the shared blank page;
// blocks 2 and 4 have composed content on pages 0 and 1 only.
const GbbmServeRow kServeLarge[] = {
    {0, 0, kEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {1, 0, kEnd, GBBM_SOURCE_SHARED_BLANK, GBBM_PAGE_UPCB, nullptr},
    {2, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UPCB, &kUpcbOverBlank},
    {2, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_UBMP, &kUbmpAndEmpty},
    {4, 0, 0, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LPCB, &kLpcbAndParti},
    {4, 1, 1, GBBM_SOURCE_COMPOSED, GBBM_PAGE_LBMP, &kLbmpAndEmpty},
};

} // namespace

BB_SCHEME_FILE(BBMgr_ADI_XSR_Register, "XSR with ADI solution", 172, kFile, BBMgr_ADI_XSR::Construct)

const XsrPartiForm& BBMgr_ADI_XSR::kPartiForm = kXsrPartiAdi;

BBMgr_ADI_XSR::BBMgr_ADI_XSR(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                             u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                             u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                             u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_DataWidth(widthBits), m_UnlockedAreaParamName("Unlocked area: Start block"),
      m_BootCodeParamName("BootCode SizeBlock") {}

BBMgr_ADI_XSR::~BBMgr_ADI_XSR() {
    ose::dbgprintf("BBMgr_ADI_XSR: dtor\n");
    GbbmPages::ReleaseSet(*this, Gbbm::Pages(*this), m_pBlankPage);
}

BadBlockMgr* BBMgr_ADI_XSR::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_ADI_XSR>(p);
}

void BBMgr_ADI_XSR::Initialize() {
    ose::dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    // The start, size and boot code parameters must all be in place before CheckLayout, and the
    // selection is touched only after that check.
    m_partitions.ReadGroups(*this, XSR_COUNT_GROUPS, false, {150, kFile});
    Gbbm::InitializeStart(*this, kFile);
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, 230, kFile);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, 232, kFile);
    SFValueGetPrivate(m_BootCodeParamName, &m_dwBootLoaderBlks, 234, kFile);
    char line[kLine];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                  int(m_usRBAStartNo), int(m_usRBABlkAmount), int(m_dwBootLoaderBlks));
    m_prog_api_p->EventLogPost(line);
    Gbbm::PostUnlockedStart(*this);
    // May wrap when the RBA is larger than the image, but CheckLayout then refuses the layout. In
    // an accepted layout this equals the RBA start: 1024 image blocks with an RBA of 24 at 1000
    // give 1000, so the six control blocks are logical blocks 1000 to 1005 and 1006 blocks are
    // counted for programming.
    m_usUBABlkAmount = m_img_blocks - m_usRBABlkAmount;
    CheckLayout();
    SelectBlocks();
}

void BBMgr_ADI_XSR::CheckLayout() {
    // Summed in 64 bits, so a huge start or size cannot wrap round to a value that passes the
    // tests.
    const u64 rbaEnd = u64(m_usRBAStartNo) + m_usRBABlkAmount;
    // The first test that fails decides the message; the later ones are not tried. To pass, the
    // unlocked area must start at block 8 or above and below the RBA, and the boot code may take
    // at most 7 blocks, which leaves at least one block of padding.
    const char* fault = nullptr;
    if (m_img_blocks > m_dev_blocks)
        fault = "Image blks exceed device blks";
    else if (rbaEnd > m_dev_blocks)
        fault = "RBA area exceeds device size.";
    else if (m_UnlockedAreaStartBlk < kBootBlocks)
        fault = "Start of second partition is below UBA start";
    else if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        fault = "Start of second partition overlaps with RBA area";
    else if (m_dwBootLoaderBlks >= kBootBlocks)
        fault = "bootloader block size overlaps with XSR area";
    // Translation counts the control blocks from the RBA start, page data from the image
    // area's user blocks: the two agree only with the RBA at the image area's end.
    else if (rbaEnd != m_img_blocks)
        fault = "RBA area is not at the end of the device";
    if (fault)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 262, kFile, fault);
}

void BBMgr_ADI_XSR::SelectBlocks() {
    // Program map only: the boot area past the boot code out, the six control blocks in,
    // the rest of the RBA out; the erase map as the host set it.
    FlashProgAPI* api = m_prog_api_p;
    // With 5 boot code blocks, blocks 5, 6 and 7 leave the selection. They are the padding that
    // bad blocks in the boot area use up.
    for (u32 b = m_dwBootLoaderBlks; b < kBootBlocks; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    for (u32 b = m_usRBAStartNo; b < m_usRBAStartNo + 6; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
    // Runs to the end of the device, not of the image, so device blocks behind the image are
    // deselected as well.
    for (u32 b = m_usRBAStartNo + 6; b < m_dev_blocks; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    // One commit after all three edits, so they take effect together.
    api->SectorSelectCommit();
}

// Nothing is generated unless the base class accepts the lists and no socket fails the limits
// below. All sockets are examined before the answer is returned, so each failing one gets its own
// report.
int BBMgr_ADI_XSR::BadBlocksReadNotify() {
    ose::dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 listed = ListedBadBlocks(i);
        u32 inBoot = 0;
        for (u32 e = 0; e < listed; ++e)
            if (m_blk_bad_tbl[i][e].blk_num < kBootBlocks)
                ++inBoot;
        char line[kLine];
        // The total is tested first; a socket that breaks both limits is reported for this one
        // only.
        if (listed > m_blk_bad_max)
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(listed), int(SocketNumChange(u32(i) + 1)), int(m_blk_bad_max));
        else if (inBoot > kBootBlocks - m_dwBootLoaderBlks)
            // The padding the line names is a constant of the message, not the shortfall.
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in BootLoader Area on the device need:%d blocks of "
                          "padding on DUT%d \n",
                          2, int(SocketNumChange(u32(i) + 1)));
        else
            continue;
        m_prog_api_p->EventLogPost(line);
        // Only a zero answer from MisCompare makes the notification fail; with any other answer
        // the sockets go on to page generation.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) == 0)
            result = 1;
    }
    if (result != 0)
        return result;
    // A virtual call, so a derived scheme can generate other pages behind the same checks.
    return PCBBufferGenerate();
}

int BBMgr_ADI_XSR::CalculateReplacementBlks() {
    const int result = Gbbm::CalculateReplacements(*this, kFile);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        ose::dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", i, int(m_first_UPCB_blk[i]),
                       i, int(m_first_LPCB_blk[i]));
    return result;
}

int BBMgr_ADI_XSR::PCBBufferGenerate() {
    // The result is kept and returned at the end; the empty maps are built whatever it is.
    const int result = Gbbm::GeneratePages(*this, GBBM_SPARE_WIDE_MARKS, kFile, GBBM_CODE_ADI);
    // The empty map: its header alone, with its spare bytes as the locked map's.
    const GBBM_SPARE_E style = GbbmPages::SpareStyle(*this, GBBM_SPARE_WIDE_MARKS, {420, kFile});
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        u8* empty = m_pEmptyBMPPage.Page(i);
        // The order matters: the header is written first, then the spare bytes that go with it,
        // and Exchange comes last, when main and spare areas are both complete.
        GbbmPages::BuildBmp(*this, empty, i, 0, 0, 0);
        GbbmPages::WriteSpare(*this, empty, GBBM_PAGE_LBMP, style, 0, {424, kFile}, GBBM_CODE_ADI);
        GbbmPages::Exchange(*this, empty);
    }
    return result;
}

void BBMgr_ADI_XSR::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // A block equal to the count gets past this test, but it lies six behind the RBA start and is
    // refused by the test on d below.
    if (logBlk > NumBlocksProgGet())
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 605, kFile, nullptr);
    if (logBlk < kBootBlocks) {
        // The boot area by skipping: block 0 is taken whatever its mark says.
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            phys[i] = SkipWalkSocket(*this, i, logBlk, 1);
        return;
    }
    // d is the position among the six control blocks. Each socket may keep the same control block
    // at a different physical number, so the answer is filled per socket.
    if (logBlk >= m_usRBAStartNo && logBlk <= m_dev_blocks) {
        const u32 d = logBlk - m_usRBAStartNo;
        if (d >= 6)
            return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 618, kFile, nullptr);
        const GbbmControlBlocks control = Gbbm::Control(*this);
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            phys[i] = control.Block(d)[i];
        return;
    }
    // What remains are the image blocks from 8 up to the RBA start, where a bad block is answered
    // with its replacement.
    GbbmArea::TranslateImageBlock(*this, Gbbm::Layout(*this), logBlk, phys, {628, kFile});
}

u32 BBMgr_ADI_XSR::NumWordsProgPerPageGet(u32 blk, u32) {
    return Gbbm::ProgWords(*this, blk);
}

u32 BBMgr_ADI_XSR::NumWordsReadPerPageGet(u32, u32) {
    return Gbbm::ReadWords(*this);
}

void BBMgr_ADI_XSR::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    // Filled in by ControlPage with the control block's index. When that call returns false, there
    // is no control page to serve and the function leaves at once.
    u32 d = 0;
    if (!Gbbm::ControlPage(*this, blk, page, mode, data, window, d, kFile))
        return;
    if (blk == 511)
        ose::dbgprintf("block_num = 511, blk_num = %d\n", int(d));
    // All three tables are handed over, and the choice between them is left to ServeXsr.
    Gbbm::ServeXsr(*this, d, page, mode, data, Gbbm::ServeTable(Gbbm::kSixBlockServe512Narrow),
                   Gbbm::ServeTable(Gbbm::kSixBlockServe512Wide), Gbbm::ServeTable(kServeLarge), kFile);
}
