/*
 * Adds table pages for the last two blocks to the generic partition placement and supplies the
 * engine's page check for bad blocks. Initialize refuses unsuitable devices, selects the two
 * blocks and allocates buffers that live until the destructor. A request for a table page
 * regenerates it from the socket's bad-block list, adds parity sector by sector, and finally
 * interleaves data and spare bytes. The page check runs separately: compare arrays go out through
 * BB_MarkQueryPage, results collect in m_bbMap, and BB_GetBadBlockInfo hands the map over.
 */
#include "BBMgr_MPF_Uboot.h"

#include "LM_Phapi.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_MPF_Uboot";
const char kNoMemory[] = "Not Enough Available memory.";
const char kMallocRefused[] = "Malloc is not successful.";

// The controller's layout: 2048 main bytes in four 512-byte sectors, each with 16 spare
// bytes, of which 7 are covered by the sector's parity and 9 hold it.
constexpr u32 kMainBytes = 2048, kSpareBytes = 64, kSectorBytes = 512, kSectorSpare = 16;
// The covered spare bytes directly follow the data, so the parity input is 519 bytes in a row and
// the parity fills chunk bytes 519-527.
constexpr u32 kCoveredSpare = 7, kParityBytes = 9, kChunkBytes = kSectorBytes + kSectorSpare;
constexpr u32 kMessageBytes = kSectorBytes + kCoveredSpare;
constexpr u32 kLayoutBytes = kMainBytes + kSpareBytes;
// The power-up check: a block is bad where all three of these page-0 bytes differ from
// 0xFF (the controller's chunk-0 mark, the small-page mark, the factory mark).
constexpr u32 kCheckedBytes[3] = {512, 517, 2048};
// The socket's table area: a bad block among the device's last four fails the socket.
constexpr u32 kTableArea = 4;

// The eighth byte does not survive: it lands on spare byte 7, where the first sector's parity
// begins.
const u8 kMainSignature[8] = {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0x00};
const u8 kMirrorSignature[8] = {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0x00};

} // namespace

BB_SCHEME_FILE(BBMgr_MPF_Uboot_Register, "Multiple Partition Uboot", 184, kFile, BBMgr_MPF_Uboot::Construct)

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() {
    // Any of these buffers can still be null here, because Initialize may have refused the device
    // or an allocation may have failed part way.
    FlashProgAPI* api = m_prog_api_p;
    for (u8*& page : m_tablePage) {
        if (page)
            api->Free(page);
        page = nullptr;
    }
    if (m_blankPage)
        api->Free(m_blankPage);
    if (m_cmpValues)
        api->Free(m_cmpValues);
    if (m_cmpMasks)
        api->Free(m_cmpMasks);
    if (m_bbMap)
        api->Free(m_bbMap);
    m_blankPage = nullptr;
    m_cmpValues = m_cmpMasks = nullptr;
    m_bbMap = nullptr;
}

BadBlockMgr* BBMgr_MPF_Uboot::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MPF_Uboot>(p);
}

void BBMgr_MPF_Uboot::Initialize() {
    // The chunk rearrangement has fixed sizes and the check reads byte 2048 as a bus word:
    // any other layout would be written wrongly, so it is refused before anything is
    // selected.
    if (m_dev_word_size != 1 || MainBytes() != kMainBytes || m_spare_sz_bytes < kSpareBytes) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    BBMgr_GenericMPF::Initialize();
    // One byte holds four blocks, so the 2048 main bytes cover up to 8192 blocks.
    if (MainBytes() < m_dev_blocks / 4) {
        m_prog_api_p->ExceptionThrow(
            ALG_ERR_CONFIG_E, __LINE__, kFile,
            "Bad block manager does not support creating tables larger than 1 page.");
        return;
    }
    // The table blocks need not belong to a partition, so they are selected for programming
    // explicitly.
    for (u32 blk = m_dev_blocks - 2; blk < m_dev_blocks; ++blk) {
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, blk, true);
        m_prog_api_p->SectorSelectCommit();
    }
    AllocateMembers();
}

// Taken once, at the first initialisation: a refusal then is reported with the object
// whole, so the destructor gives back what was taken.
bool BBMgr_MPF_Uboot::AllocateMembers() {
    FlashProgAPI* api = m_prog_api_p;
    const u32 pageBytes = m_page_sz_words * m_dev_word_size;
    if (!m_blankPage) {
        m_blankPage = static_cast<u8*>(api->Malloc(pageBytes));
        if (!m_blankPage) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kMallocRefused);
            return false;
        }
        std::memset(m_blankPage, 0xFF, pageBytes);
    }
    // Filled in ascending order with a return at the first failure, so a non-null last pointer
    // means that all table pages and the blank page exist. PageDataGet relies on this when it
    // tests the last one alone.
    for (u8*& page : m_tablePage) {
        if (page)
            continue;
        page = static_cast<u8*>(api->Malloc(pageBytes));
        if (!page) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kMallocRefused);
            return false;
        }
        std::memset(page, 0xFF, pageBytes);
    }
    if (!m_cmpValues || !m_cmpMasks) {
        if (!m_cmpValues)
            m_cmpValues = static_cast<u16*>(api->Malloc(m_page_sz_words * 2));
        if (!m_cmpMasks)
            m_cmpMasks = static_cast<u16*>(api->Malloc(m_page_sz_words * 2));
        if (!m_cmpValues || !m_cmpMasks) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kNoMemory);
            return false;
        }
        // Only the low byte of the three checked words is compared: the upper data lines of
        // this byte-wide bus are not driven and read anything.
        for (u32 w = 0; w < m_page_sz_words; ++w) {
            // A set mask bit takes that data line out of the comparison: 0xFFFF ignores a word,
            // while 0xFF00 leaves the low byte to be compared with 0xFF.
            m_cmpValues[w] = 0x00FF;
            m_cmpMasks[w] = 0xFFFF;
        }
        // Byte offsets serve as word indexes here, which holds because Initialize accepts 8-bit
        // devices only.
        for (u32 w : kCheckedBytes)
            m_cmpMasks[w] = 0xFF00;
    }
    if (!m_bbMap) {
        m_bbMap = static_cast<u8*>(api->Malloc(m_dev_blocks));
        if (!m_bbMap) {
            api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kNoMemory);
            return false;
        }
        std::memset(m_bbMap, 0, m_dev_blocks);
    }
    return true;
}

void BBMgr_MPF_Uboot::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // The last two blocks bypass the partition map, so the tables sit at the same physical place
    // on every socket. With 1024 blocks, 1021 is still mapped, while 1022 and 1023 translate to
    // themselves.
    if (logBlk + 2 < m_dev_blocks) {
        BBMgr_GenericMPF::BlockNumTranslate(logBlk, phys);
        return;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = logBlk;
}

bool BBMgr_MPF_Uboot::CheckTableArea(int s) {
    char line[96];
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        // With 1024 blocks, a bad block numbered 1020 or higher fails the socket. The first one
        // found ends the check, so a socket is reported once.
        if (b + kTableArea < m_dev_blocks)
            continue;
        std::snprintf(line, sizeof line, "Device failed due to bad block in table area: skt:%d blkNum:%d", s,
                      int(b));
        m_prog_api_p->EventLogPost(line);
        m_prog_api_p->MisCompare(AlgorithmTypes::BBCHECK, u8(1u << s), 0, 0);
        return true;
    }
    const u32* map = m_dwBlockMap[s];
    if (!map)
        return false;
    // A partition that reaches the table blocks, or one its bad blocks push onto them, would
    // have its data overwritten by the table pages.
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j))
            continue;
        // Comparing the length with the room left, instead of adding it to the start, avoids
        // overflow; the start must not exceed the block count. Start 1000 and length 100 on 1024
        // blocks leave room for 24, so the end becomes 1024.
        const u32 first = m_dwPartitionStart[j];
        const u32 end =
            m_dwPartitionLength[j] < m_dev_blocks - first ? first + m_dwPartitionLength[j] : m_dev_blocks;
        for (u32 l = first; l < end; ++l) {
            // Follows the same rule as BlockNumTranslate, so a partition that includes either of
            // the last two logical blocks is reported as an overlap even without bad blocks.
            const u32 phys = l + 2 < m_dev_blocks ? map[l] : l;
            // Entries below the table blocks do no harm, and values outside the device are not
            // physical blocks at all.
            if (phys + 2 < m_dev_blocks || phys >= m_dev_blocks)
                continue;
            std::snprintf(line, sizeof line, "Data block %d overlaps BBT block %d on SKT %d \n", int(l),
                          int(phys), int(SocketNumChange(u32(s) + 1)));
            m_prog_api_p->EventLogPost(line);
            m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            return true;
        }
    }
    return false;
}

int BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    // The base class goes first, so CheckTableArea sees the lists and maps as that call leaves
    // them. Its result is returned unchanged; a table area failure is reported through MisCompare
    // alone.
    const int result = BBMgr_GenericMPF::BadBlocksReadNotify();
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (active & (1u << s))
            CheckTableArea(s);
    return result;
}

void BBMgr_MPF_Uboot::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= m_dev_blocks || page >= m_blk_sz_pages) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
    if (blk + 2 < m_dev_blocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    // Pages after page 0 of a table block go out blank, and so does page 0 if the table buffers
    // were not all allocated.
    if (page != 0 || !m_tablePage[MAX_SOCKET_NUM - 1]) {
        GetBlankPage(mode, data);
        return;
    }
    // The distance from the device's end is the table type: the last block gives 1, the block
    // before it 2.
    GetBBTable(m_dev_blocks - blk, mode, data);
    // Must run exactly once per generated page. A second pass would treat interleaved bytes as
    // plain sectors, which is why GetBBTable rebuilds the page on each request.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        InsertECCInPage(data[s]);
}

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, u8* data[4]) {
    // All sockets point at the one blank buffer, so nothing may be written through these pointers.
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = m_blankPage;
}

void BBMgr_MPF_Uboot::GetBBTable(u32 type, DATA_MODE_E& mode, u8* data[4]) {
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        GenerateBBTable(type, m_tablePage[s], m_blk_bad_tbl[s], ListedBadBlocks(s));
        data[s] = m_tablePage[s];
    }
}

void BBMgr_MPF_Uboot::GenerateBBTable(u32 type, u8* page, const BadBlkTable* list, u32 count) {
    const u32 mainBytes = MainBytes();
    // The buffer still holds the previous, interleaved page. Entries only clear bits, so it has to
    // start from 0xFF again.
    std::memset(page, 0xFF, m_page_sz_words * m_dev_word_size);
    if (type == 1)
        std::memcpy(page + mainBytes, kMainSignature, sizeof kMainSignature);
    else if (type == 2)
        std::memcpy(page + mainBytes, kMirrorSignature, sizeof kMirrorSignature);
    // A null list is accepted and gives a table without bad blocks.
    for (u32 e = 0; e < count && list; ++e) {
        const u32 b = list[e].blk_num;
        if (b >= m_dev_blocks || b / 4 >= mainBytes)
            continue;
        // Block 1023 lies in byte 255, slot 3: the mask 0xC0 turns 0xFF into 0x3F.
        page[b / 4] &= u8(~(3u << (2 * (b % 4))));
    }
}

void BBMgr_MPF_Uboot::InsertECCInPage(u8* page) {
    u8 msg[kMessageBytes];
    u8 ecc[kParityBytes];
    // Parity for all four sectors is finished before the rearrangement, because the two helpers
    // address the page with its main bytes first and its spare bytes behind them.
    for (u32 i = 0; i < kMainBytes / kSectorBytes; ++i) {
        PopulateSubPageBuffer(i, page, msg);
        ComputeNFC_ECC_IMX25(msg, ecc, 0);
        CopyECCToPageBuffer(i, page, ecc);
    }
    RearrangePageBuffer(page);
}

void BBMgr_MPF_Uboot::PopulateSubPageBuffer(u32 sector, const u8* page, u8* msg) {
    // For sector 2 the data comes from page byte 1024 and the seven spare bytes from 2048 + 32 =
    // 2080.
    std::memcpy(msg, page + kSectorBytes * sector, kSectorBytes);
    std::memcpy(msg + kSectorBytes, page + kMainBytes + kSectorSpare * sector, kCoveredSpare);
}

void BBMgr_MPF_Uboot::CopyECCToPageBuffer(u32 sector, u8* page, const u8* ecc) {
    std::memcpy(page + kMainBytes + kSectorSpare * sector + kCoveredSpare, ecc, kParityBytes);
}

void BBMgr_MPF_Uboot::RearrangePageBuffer(u8* page) {
    // A separate copy is needed because the regions overlap: chunk 0's spare bytes go to 512-527,
    // where sector 1's data still stands. Chunk 1 starts at 528, with its spare bytes moving from
    // 2064 to 1040. Page bytes from 2112 on stay untouched.
    u8 chunks[kLayoutBytes];
    for (u32 c = 0; c < kMainBytes / kSectorBytes; ++c) {
        std::memcpy(chunks + kChunkBytes * c, page + kSectorBytes * c, kSectorBytes);
        std::memcpy(chunks + kChunkBytes * c + kSectorBytes, page + kMainBytes + kSectorSpare * c,
                    kSectorSpare);
    }
    std::memcpy(page, chunks, kLayoutBytes);
}

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    // Starts a new scan from an empty map. BB_MarkAnalyzePageResult writes only blocks with a
    // finding, so old marks would otherwise remain.
    if (m_bbMap)
        std::memset(m_bbMap, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkQueryPage(int check, int, int& page, u16* cmpValues, u16* cmpMasks) {
    // BB_MarkGetNumPages reports a single check, so check 0 examines page 0.
    page = check;
    if (!m_cmpValues || !m_cmpMasks)
        return 1;
    // The caller's arrays must each hold one 16-bit value per page word.
    std::memcpy(cmpValues, m_cmpValues, m_page_sz_words * 2);
    std::memcpy(cmpMasks, m_cmpMasks, m_page_sz_words * 2);
    return 1;
}

u16 BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int, int blk, u16* results) {
    // A result word has a bit set for each socket that mismatched there, and the AND keeps sockets
    // that mismatched in all three. Results 3, 1 and 5 give 1, so the block is bad on socket 0
    // alone.
    const u16 r = results[kCheckedBytes[0]] & results[kCheckedBytes[1]] & results[kCheckedBytes[2]];
    if (r != 0 && m_bbMap && blk >= 0 && u32(blk) < m_dev_blocks)
        m_bbMap[blk] = u8(r & 0x0F);
    // The high byte stays 0: a bad block never ends the engine's scan.
    return 0;
}

int BBMgr_MPF_Uboot::BB_GetBadBlockInfo(u8* map) {
    if (!m_bbMap)
        return 0;
    // One byte per block with a bit per socket; the caller's buffer must hold m_dev_blocks bytes.
    std::memcpy(map, m_bbMap, m_dev_blocks);
    return 1;
}
