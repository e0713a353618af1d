/*
 * Lays out a boot area, an image with replaced bad blocks and copies of a reserved block table,
 * separately for each socket. Initialize derives the block ranges from the settings and allocates
 * the tables. BadBlocksReadNotify then fills them from the bad block lists, and it must have run
 * before BlockNumTranslate and PageDataGet give useful results, since both only read those tables.
 * GenerateSocket also writes the replacement into the bad block list itself, where
 * BlockNumTranslate looks it up.
 */
#include "BBMgr_HiFFS_ADI.h"

#include "HiffsMapPage.h"
#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_HiFFS_ADI";
constexpr u32 kBootArea = 8;
constexpr u32 kDefaultCopies = 2;

// Takes the pointer by reference and clears it, so a second release, as from AllocateTables and
// later the destructor, does nothing.
template <class T> void HeapRelease(T*& p) {
    if (p)
        ose::heap_free(p);
    p = nullptr;
}

} // namespace

BB_SCHEME_FILE(BBMgr_HiFFS_ADI_Register, "ADI With HiFFS System", 163, kFile, BBMgr_ADI_HiFFS::Construct)

BBMgr_ADI_HiFFS::BBMgr_ADI_HiFFS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgr_ADI_HiFFS::ctor\n");
}

BBMgr_ADI_HiFFS::~BBMgr_ADI_HiFFS() {
    ose::dbgprintf("BBMgr_ADI_HiFFS::dtor\n");
    ReleaseTables();
}

BadBlockMgr* BBMgr_ADI_HiFFS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_ADI_HiFFS>(p);
}

void BBMgr_ADI_HiFFS::ReleaseTables() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        HeapRelease(m_pdwBMPBuffer[s]);
        HeapRelease(m_pdwBootBlockMap[s]);
        HeapRelease(m_pMapPage[s]);
        HeapRelease(m_pdwMapPhyBlk[s]);
    }
    HeapRelease(m_pBlankPage);
}

// The tables' sizes follow the settings, so a second Initialize takes them afresh.
void BBMgr_ADI_HiFFS::AllocateTables() {
    ReleaseTables();
    auto take = [this](u32 bytes) {
        void* p = ose::heap_alloc(bytes);
        if (!p) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return p;
        }
        // Until the tables are generated, the block maps thus hold 0xFFFFFFFF and the pages look
        // erased. The blank page keeps this content.
        std::memset(p, 0xFF, bytes);
        return p;
    };
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_pdwBMPBuffer[s] = static_cast<u32*>(take(m_dwBMPEntries * u32(sizeof(u32))));
        m_pdwBootBlockMap[s] = static_cast<u32*>(take(m_dwBootAreaBlocks * u32(sizeof(u32))));
        m_pMapPage[s] = static_cast<u8*>(take(m_dwPageBytes));
        m_pdwMapPhyBlk[s] = static_cast<u32*>(take(m_dwMapTableNumBlocks * u32(sizeof(u32))));
    }
    m_pBlankPage = static_cast<u8*>(take(m_dwPageBytes));
}

void BBMgr_ADI_HiFFS::Initialize() {
    ose::dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    SFValueGetPrivate("HiFFS Version", &m_dwMapTableNumBlocks, __LINE__, kFile);
    SFValueGetPrivate("BootCode SizeBlock", &m_dwBootCodeSizeBlock, __LINE__, kFile);
    // The value read as "HiFFS Version" serves as the number of map copies, and 0 selects two.
    if (m_dwMapTableNumBlocks == 0)
        m_dwMapTableNumBlocks = kDefaultCopies;
    // Beyond the boot area the padding count 8 - n wraps and boot entries would land on
    // image blocks.
    if (m_dwBootCodeSizeBlock > kBootArea)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Invalid setting for \"BootCode SizeBlock\"");
    m_dwBootAreaBlocks = kBootArea;
    for (u32& listed : m_blk_bad_listed)
        listed = 0;
    // The map page and its spare bytes need a 512-byte sector and 16 spare bytes.
    if (m_mainarea_sz_bytes < HiffsMapPage::kBytes || m_spare_sz_bytes < 16)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
    m_dwPageBytes = m_dev_word_size * (m_page_size + m_spare_sz_words);

    // Summed in 64 bits, so that a large bad block limit cannot wrap and slip through the checks
    // below. These checks also come before the subtractions that rely on them.
    const u64 amount = u64(m_blk_bad_max) + m_dwMapTableNumBlocks;
    if (m_img_blocks > m_dev_blocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Image blks exceed device blks");
    // An area reaching into the boot area (or below the image's start) would overlap it.
    if (amount > m_dev_blocks || amount > m_img_blocks || m_dev_blocks - amount < kBootArea)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "RBA area exceeds device size.");
    m_dwRBABlkAmount = u32(amount);
    // Example: 1024 device blocks, an image of 1024, at most 20 bad blocks and 2 copies give an
    // area of 22 blocks starting at 1002. The first two normally take the map copies, and the pool
    // runs from 1004 to 1023.
    m_dwRBAStartNo = m_dev_blocks - m_dwRBABlkAmount;
    m_dwBMPEntries = m_dwRBABlkAmount;
    // Counted from the end of the image, not of the device: an image of 1000 blocks in that
    // example gives 978, while the area still starts at 1002.
    m_dwMapLogBlk = m_img_blocks - m_dwRBABlkAmount;
    // The host's windows end with the image: map pages past its end would never be written.
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    if (imageBlocks > 0 && imageBlocks < m_dwMapLogBlk + m_dwMapTableNumBlocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Image does not reach the map blocks.");
    // Has to follow the calculations above, because the tables are sized from the entry count, the
    // page size and the number of copies.
    AllocateTables();

    // The padding behind the boot code is not programmed. With three boot code blocks, logical
    // blocks 3 to 7 are deselected; with eight the loop does not run.
    for (u32 b = m_dwBootCodeSizeBlock; b < kBootArea; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    api->SectorSelectCommit();
    for (u32 b = m_dwRBAStartNo; b < m_dwRBAStartNo + m_dwMapTableNumBlocks; ++b) {
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, true);
        api->SectorSelectSet(SELECT_MAP_ERASE, b, true);
        ose::dbgprintf("%d block of Map Blocks sets enabled for program\n", int(b));
    }
    api->SectorSelectCommit();
}

// Posts the line and reports a read miscompare for this socket alone, so socket 2 gives the mask
// 4. True means the host answered nonzero and work goes on; on false the callers end up returning
// 1.
bool BBMgr_ADI_HiFFS::FailSocket(int s, const char* line) {
    m_prog_api_p->EventLogPost(line);
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) != 0;
}

// Checks every socket before giving up, so that each one over a limit is reported, and builds the
// maps only when the host refused none of them. A nonzero result of the base class is passed on at
// once.
int BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    int result = 0;
    char line[120];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 listed = ListedBadBlocks(s);
        if (listed > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(listed), HostSocket(s), int(m_blk_bad_max));
            if (!FailSocket(s, line))
                result = 1;
            // A socket over the total limit is reported once and skips the boot area check.
            continue;
        }
        u32 boot = 0;
        for (u32 j = 0; j < listed; ++j) {
            // Bad blocks 1 to 7 are counted; block 0 is left out.
            const u32 b = m_blk_bad_tbl[s][j].blk_num;
            if (b > 0 && b < kBootArea)
                ++boot;
        }
        // Each bad block uses up one padding block. Six boot code blocks leave two, so a third bad
        // block fails the socket.
        if (boot > kBootArea - m_dwBootCodeSizeBlock) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in boot partition on the device need:%d blocks of "
                          "padding on DUT%d \n",
                          int(kBootArea - m_dwBootCodeSizeBlock), HostSocket(s));
            if (!FailSocket(s, line))
                result = 1;
        }
    }
    if (result)
        return result;
    BootLoaderBlockMapGenerate();
    return BMPBufferGenerate();
}

// Gives each socket its own list of good blocks for the boot area. With only block 2 bad, logical
// block 2 goes to block 3 and logical block 3 to block 4. Entries without a block hold 0xFFFFFFFF.
void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
    if (m_dev_blocks == 0)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, __LINE__, kFile,
                                            "assert failed: endPart<m_dev_blocks");
    // With eight boot-code blocks logical block 7 is programmed too: it gets the eighth
    // good block rather than no block.
    const u32 entries = m_dwBootCodeSizeBlock >= kBootArea ? kBootArea : kBootArea - 1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_pdwBootBlockMap[s];
        for (u32 i = 0; i < kBootArea; ++i)
            map[i] = i < entries ? SkipWalkSocket(*this, s, i, 0) : 0xFFFFFFFF;
    }
}

int BBMgr_ADI_HiFFS::BMPBufferGenerate() {
    ose::dbgprintf("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
    int result = 0;
    // A refused socket does not stop the loop, so the others still get their tables.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!GenerateSocket(s))
            result = 1;
    return result;
}

// Fills one socket's table in three steps: place the map copies, mark the bad blocks of the area,
// then hand out replacements from the top of the device downwards. The bad block list has to be in
// ascending order, because the replacement loop stops at the first block beyond the pool's start.
bool BBMgr_ADI_HiFFS::GenerateSocket(int s) {
    u32* bmp = m_pdwBMPBuffer[s];
    u32* mapPhy = m_pdwMapPhyBlk[s];
    BadBlkTable* t = m_blk_bad_tbl[s];
    const u32 listed = ListedBadBlocks(s);
    const u32 last = m_dev_blocks - 1;
    const u32 poolStart = m_dev_blocks - m_blk_bad_max;
    char line[100];
    std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                  int(listed), s + 1);
    for (u32 i = 0; i < m_dwBMPEntries; ++i)
        bmp[i] = HiffsMapPage::kFree;
    // The map blocks on the first good blocks from the area's start; the area holds more
    // blocks than a socket may have bad ones, so they always find room.
    u32 p = m_dwRBAStartNo;
    for (u32 k = 0; k < m_dwMapTableNumBlocks; ++k) {
        while (p < m_dev_blocks && IsListedBad(s, p))
            ++p;
        if (p >= m_dev_blocks)
            return FailSocket(s, line);
        // Moving on after each copy keeps two copies off the same block. With 1002 bad, the copies
        // go to 1003 and 1004, and the second one takes a pool block.
        mapPhy[k] = p++;
    }
    // Every bad block of the area is marked at its own entry.
    for (u32 j = 0; j < listed; ++j)
        if (t[j].blk_num >= m_dwRBAStartNo && t[j].blk_num < m_dev_blocks)
            bmp[t[j].blk_num - m_dwRBAStartNo] = HiffsMapPage::kBad;
    for (u32 k = 0; k < m_dwMapTableNumBlocks; ++k)
        bmp[mapPhy[k] - m_dwRBAStartNo] = HiffsMapPage::kMapBlock;

    // Takes a signed 64-bit number because the candidate is counted downwards in that type.
    auto isMapBlock = [&](s64 c) {
        for (u32 k = 0; k < m_dwMapTableNumBlocks; ++k)
            if (s64(mapPhy[k]) == c)
                return true;
        return false;
    };
    u32 boot = 0, skipped = 0;
    for (u32 j = 0; j < listed && t[j].blk_num <= poolStart; ++j) {
        const u32 bad = t[j].blk_num;
        // Bad boot blocks are handled by the boot map and take nothing from the pool. Counting
        // them in boot keeps them from leaving gaps: with blocks 3 and 100 bad, block 100 still
        // gets 1023.
        if (bad < kBootArea) {
            ++boot;
            continue;
        }
        // Starts below the replacements already given and the bad blocks already passed over. With
        // 100, 200 and 1023 bad, block 100 first tries 1023, skips it and takes 1022; block 200
        // then starts at 1023 - 1 - 1 = 1021.
        s64 c = s64(last) - s64(j - boot) - s64(skipped);
        // Running from the highest listed block down lets one pass step over several adjacent bad
        // blocks, such as 1023 and then 1022.
        for (u32 k = listed; k-- > 0;) {
            if (s64(t[k].blk_num) == c) {
                ++skipped;
                --c;
            }
        }
        // Bad map-area blocks take replacements too, so the pool can run into the map
        // blocks or out of the area: the entry would overwrite a map block or lie outside.
        if (c < s64(m_dwRBAStartNo) || isMapBlock(c))
            return FailSocket(s, line);
        t[j].remap_blk = u32(c);
        // The entry of the block that replaces: its own, so a replacement chosen for the
        // pool's first block leaves no entry out of step.
        if (bad < poolStart)
            bmp[u32(c) - m_dwRBAStartNo] = bad;
        // BadBlocksReadNotify lets a socket over the limit get here only if the host answered
        // nonzero. It is asked again for each block replaced.
        if (listed > m_blk_bad_max && !FailSocket(s, line))
            return false;
    }
    return true;
}

// The boot area is looked up first, because its bad blocks get no replacement from GenerateSocket.
// Map blocks use the positions found there, and other blocks keep their number unless listed as
// bad: in the example above 100 becomes 1022.
void BBMgr_ADI_HiFFS::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logBlk < kBootArea) {
            phys[s] = m_pdwBootBlockMap[s] ? m_pdwBootBlockMap[s][logBlk] : 0xFFFFFFFF;
            continue;
        }
        if (logBlk >= m_dwRBAStartNo && logBlk < m_dwRBAStartNo + m_dwMapTableNumBlocks) {
            phys[s] = m_pdwMapPhyBlk[s] ? m_pdwMapPhyBlk[s][logBlk - m_dwRBAStartNo] : 0xFFFFFFFF;
            ose::dbgprintf("map blk = %d, translated_block_nums = %d\n", int(logBlk), int(phys[s]));
            continue;
        }
        phys[s] = logBlk;
        const u32 listed = ListedBadBlocks(s);
        for (u32 j = 0; j < listed; ++j) {
            if (m_blk_bad_tbl[s][j].blk_num == logBlk) {
                phys[s] = m_blk_bad_tbl[s][j].remap_blk;
                ose::dbgprintf("skt : %d bad blk = %d, translated_block_nums = %d\n", s, int(logBlk),
                               int(phys[s]));
                break;
            }
        }
    }
}

u32 BBMgr_ADI_HiFFS::NumWordsProgPerPageGet(u32 blk, u32) {
    // Map blocks include the spare area whatever the setting says, since their codes are stored
    // there.
    return m_page_size + (m_prog_spare_area || blk >= m_dwMapLogBlk ? m_spare_sz_words : 0);
}

void BBMgr_ADI_HiFFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk < m_dwMapLogBlk)
        return BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u32 copy = blk - m_dwMapLogBlk;
    if (copy >= m_dwMapTableNumBlocks)
        return m_prog_api_p->ExceptionThrow(
            ALG_ERR_INTERNAL_E, __LINE__, kFile,
            "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
    // Pages behind the end of the table are blank and the same for all sockets, so one shared
    // buffer serves them. The product is formed in 64 bits to keep it from wrapping.
    if (u64(page) * HiffsMapPage::kEntries >= m_dwBMPEntries) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_pBlankPage;
        return;
    }
    const u32 pagesPerCopy = (m_dwBMPEntries + HiffsMapPage::kEntries - 1) / HiffsMapPage::kEntries;
    // Numbers run on across the copies. If a copy takes two pages, copy 0 has 0 and 1, and copy 1
    // has 2 and 3.
    const u32 sequence = page + copy * pagesPerCopy;
    ose::dbgprintf("map blk = %d, dwSequence = %d\n", int(blk), int(sequence));
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        BuildMapPage(s, copy, page, sequence);
        data[s] = m_pMapPage[s];
    }
}

// Builds the page from an erased state, as the buffer is reused for each page. The table goes in
// first, then the codes computed over it, and the byte exchange comes last because it covers the
// main and spare areas together.
void BBMgr_ADI_HiFFS::BuildMapPage(int s, u32, u32 page, u32 sequence) {
    u8* p = m_pMapPage[s];
    std::memset(p, 0xFF, m_dwPageBytes);
    const u32 first = page * HiffsMapPage::kEntries;
    // Cannot wrap, since PageDataGet has already sent pages starting at or past the last entry to
    // the blank page.
    const u32 rest = m_dwBMPEntries - first;
    HiffsMapPage::Write(p, HiffsMapPage::kSequenceAndPage, sequence, page, m_pdwBMPBuffer[s] + first,
                        rest < HiffsMapPage::kEntries ? rest : HiffsMapPage::kEntries);
    SetSpareAreaValues(p, p + m_page_size * m_dev_word_size);
    if (m_dev_word_size == 2 && !m_prog_api_p->OptionGet(8))
        TableSlotCopy::SwapEndianBuff(p, m_dwPageBytes);
}

void BBMgr_ADI_HiFFS::MakeECC(const u8* data, u8* ecc) {
    XsrAdiEcc(data, ecc, m_dev_word_size);
}

// Writes the first 16 spare bytes: the page code at 8 to 10 and the spare code at 11, 12 and 14,
// with the rest 0xFF. Initialize refuses devices with fewer spare bytes.
void BBMgr_ADI_HiFFS::SetSpareAreaValues(u8* page, u8* spare) {
    u8 ecc[3] = {0xFF, 0xFF, 0xFF};
    MakeECC(page, ecc);
    std::memset(spare, 0xFF, 8);
    std::memcpy(spare + 8, ecc, 3);
    // The spare code is computed from spare byte 2 on, so the bytes up to 10 have to be in place
    // before.
    u8 code[3];
    ECC_SpareGen(spare + 2, code);
    spare[11] = code[0];
    spare[12] = code[1];
    spare[13] = 0xFF;
    spare[14] = code[2];
    spare[15] = 0xFF;
}
