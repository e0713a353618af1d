/*
 * Replaces bad blocks from a reserve area at the device's end and writes the resulting table into
 * two map blocks. Initialize places the two logical map blocks below the reserve and fixes the
 * program selection. After the bad-block lists are read, BadBlocksReadNotify locates the physical
 * map blocks and BuildSocket assigns the replacements and fills each socket's two map pages.
 * BlockNumTranslate and PageDataGet then serve those results, so they depend on that step.
 */
#include "BBMgr_TD_HIFFS.h"

#include "HiffsMapPage.h"
#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_TD_HIFFS";
constexpr u32 kMaxBad = HiffsMapPage::kEntries; // one map page describes the whole area

} // namespace

BB_SCHEME_FILE(BBMgr_TD_HIFFS_Register, "MTK_MTD_MP", 214, kFile, BBMgr_TD_HIFFS::Construct)

BBMgr_TD_HIFFS::BBMgr_TD_HIFFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_TD_HIFFS: ctor\n");
}

BBMgr_TD_HIFFS::~BBMgr_TD_HIFFS() {
    ose::dbgprintf("BBMgr_TD_HIFFS: dtor\n");
    m_pMapPage_1.Release(m_prog_api_p);
    m_pMapPage_2.Release(m_prog_api_p);
}

BadBlockMgr* BBMgr_TD_HIFFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_TD_HIFFS>(p);
}

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    ose::dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
    // One page per copy, with a buffer for each socket, because BuildSocket fills them per socket.
    m_pMapPage_1.AllocateFromHeap(m_page_sz_bytes, {__LINE__, kFile}, m_prog_api_p);
    m_pMapPage_2.AllocateFromHeap(m_page_sz_bytes, {__LINE__, kFile}, m_prog_api_p);
    char line[160];
    if (m_blk_bad_max > kMaxBad) {
        std::snprintf(line, sizeof line,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                      int(m_blk_bad_max));
        m_prog_api_p->EventLogPost(line);
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Too many bad block allowed");
    }
    const u32 prog = NumBlocksProgGet();
    // The area needs its m_blk_bad_max + 2 blocks on the device, the copies two logical
    // blocks below the reserve.
    if (u64(m_blk_bad_max) + 2 > m_dev_blocks || prog < m_blk_bad_max + 2)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Too many bad block allowed");
    // With 1024 blocks to program on a 1024-block device and a maximum of 20 bad ones, b is 1004,
    // the copies are logical 1003 and 1002, and the area starts at block 1002. The checks above
    // keep these subtractions from wrapping.
    const u32 b = prog - m_blk_bad_max;
    m_dwMapLogBlk_1 = b - 1;
    m_dwMapLogBlk_2 = b - 2;
    // The host's windows end with the image: map pages past its end would never be written.
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    // Copy 1 is logical block b - 1, so the image must hold at least b blocks; a size of 0 skips
    // the test.
    if (imageBlocks > 0 && imageBlocks < b)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "Image does not reach the map blocks.");
    std::snprintf(line, sizeof line,
                  "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there "
                  "should be empty in your data file\n",
                  int(m_dwMapLogBlk_1), int(m_dwMapLogBlk_2));
    m_prog_api_p->EventLogPost(line);
    m_dwRBAStartNo = m_dev_blocks - m_blk_bad_max - 2;
    // Both blocks should be empty in the image, so they are selected explicitly to have their map
    // pages programmed.
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwMapLogBlk_1, true);
    m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, m_dwMapLogBlk_2, true);
    // The reserve's logical blocks would land in place, on replacements and on a moved copy 1.
    for (u32 k = b; k < prog; ++k)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, k, false);
    m_prog_api_p->SectorSelectCommit();
}

int BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    u32 phys[MAX_SOCKET_NUM];
    // Copy 1 takes the area's second position and copy 2 its first, each resolved per socket by
    // the skip translation starting at the area. BuildSocket needs both results.
    BlockNumTranslate_Skip(m_dwRBAStartNo + 1, phys, m_dwRBAStartNo);
    std::memcpy(m_Map_PhyBlk_1, phys, sizeof phys);
    BlockNumTranslate_Skip(m_dwRBAStartNo, phys, m_dwRBAStartNo);
    std::memcpy(m_Map_PhyBlk_2, phys, sizeof phys);
    ose::dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0],
                   m_Map_PhyBlk_1[1], m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
    ose::dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0],
                   m_Map_PhyBlk_2[1], m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
    int result = 0;
    // A socket that fails does not stop the others; all of them are built before the result is
    // returned.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!BuildSocket(s))
            result = 1;
    return result;
}

bool BBMgr_TD_HIFFS::BuildSocket(int s) {
    // Entry i describes block m_dwRBAStartNo + i; only the first 120 have room in the page.
    const u32 areaEntries = m_blk_bad_max + 2;
    // With the maximum of 120 bad blocks the area has 122 blocks, so its last two get no entry in
    // the page.
    const u32 count = areaEntries < HiffsMapPage::kEntries ? areaEntries : HiffsMapPage::kEntries;
    u32 entries[HiffsMapPage::kEntries];
    for (u32& e : entries)
        e = HiffsMapPage::kFree;
    auto entry = [&](u32 blk) -> u32* {
        // The difference wraps for a block below the area, which is why the pointer is given out
        // only after the lower bound is tested as well.
        const u32 i = blk - m_dwRBAStartNo;
        return blk >= m_dwRBAStartNo && i < count ? &entries[i] : nullptr;
    };
    for (u32 blk : {m_Map_PhyBlk_1[s], m_Map_PhyBlk_2[s]})
        if (u32* e = entry(blk))
            *e = HiffsMapPage::kMapBlock;
    BadBlkTable* t = m_blk_bad_tbl[s];
    const u32 listed = ListedBadBlocks(s);
    for (u32 j = 0; j < listed; ++j) {
        const u32 bad = t[j].blk_num;
        if (bad >= m_dwRBAStartNo) {
            // A bad block inside the area holds no data to move, so it maps to itself and is only
            // marked. Its number also serves the next list entry as the previous replacement.
            t[j].remap_blk = bad;
            if (u32* e = entry(bad))
                *e = HiffsMapPage::kBad;
            continue;
        }
        // Replacements are handed out downwards from the last block, each just below the one
        // before. This chain and the single backward pass below need the list in ascending block
        // order. With 1024 blocks and bad blocks 5, 9 and 1022, block 5 goes to 1023, and block 9
        // tries 1022, finds it bad and goes to 1021.
        u32 c = j == 0 ? m_dev_blocks - 1 : t[j - 1].remap_blk - 1;
        for (u32 k = listed; k-- > 0;)
            if (t[k].blk_num == c)
                --c;
        t[j].remap_blk = c;
        // The area holds bad_max + 2 blocks for at most bad_max bad ones: the replacements
        // from the top never reach the two map blocks.
        if (c == m_Map_PhyBlk_1[s] || c == m_Map_PhyBlk_2[s])
            m_prog_api_p->ExceptionThrow(
                ALG_ERR_INTERNAL_E, __LINE__, kFile,
                "assert failed: remap_blk != m_Map_PhyBlk_1 && remap_blk != m_Map_PhyBlk_2");
        // The entry of the replacement block holds the number of the bad block it stands for, cut
        // to 24 bits.
        if (u32* e = entry(c)) {
            *e = bad & 0x00FFFFFF;
            continue;
        }
        // The replacement's entry lies past the page: the target would never learn of it.
        char line[100];
        std::snprintf(line, sizeof line, "Replacement block %d has no map entry on DUT%d \n", int(c),
                      HostSocket(s));
        m_prog_api_p->EventLogPost(line);
        // An answer of 0 gives the socket up before its pages are written; any other answer goes
        // on to the next bad block.
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
            return false;
    }
    u8* copy2 = m_pMapPage_2.Page(s);
    u8* copy1 = m_pMapPage_1.Page(s);
    std::memset(copy2, 0xFF, m_page_sz_bytes);
    std::memset(copy1, 0xFF, m_page_sz_bytes);
    // Both copies carry the same entries and differ only in the argument that is 1 for copy 2 and
    // 0 for copy 1.
    HiffsMapPage::Write(copy2, HiffsMapPage::kSequenceByte, 1, 0, entries, count);
    HiffsMapPage::Write(copy1, HiffsMapPage::kSequenceByte, 0, 0, entries, count);
    return true;
}

void BBMgr_TD_HIFFS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Good blocks stay in place; listed ones follow the remap_blk values that BuildSocket
        // stored, so before that step they are not meaningful.
        phys[s] = logBlk;
        const u32 listed = ListedBadBlocks(s);
        for (u32 j = 0; j < listed; ++j) {
            if (m_blk_bad_tbl[s][j].blk_num == logBlk) {
                phys[s] = m_blk_bad_tbl[s][j].remap_blk;
                break;
            }
        }
        // Tested after the bad-block list so that a listed block with the same number cannot
        // override the place chosen for a map copy.
        if (logBlk == m_dwMapLogBlk_1)
            phys[s] = m_Map_PhyBlk_1[s];
        else if (logBlk == m_dwMapLogBlk_2)
            phys[s] = m_Map_PhyBlk_2[s];
    }
}

void BBMgr_TD_HIFFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // Only page 0 of the two map blocks is replaced; their other pages keep what the base class
    // supplied.
    if (page != 0 || (blk != m_dwMapLogBlk_1 && blk != m_dwMapLogBlk_2))
        return;
    (blk == m_dwMapLogBlk_1 ? m_pMapPage_1 : m_pMapPage_2).Hand(0x0F, mode, data);
}
