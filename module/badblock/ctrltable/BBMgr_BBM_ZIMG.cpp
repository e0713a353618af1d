/*
 * Maps partitions to physical blocks around the bad ones and builds the pages that the scheme adds
 * to the image. Initialize reads and checks the settings, selects the blocks to program and takes
 * the buffers of each socket. BadBlocksReadNotify then fills the block maps, and from the
 * bad-block list and those maps builds the tables and block heads. PageDataGet works from these
 * results, copying one page at a time into a page buffer and adding the spare-area codes, so it
 * must run after both. The table-reading methods at the end go the other way and look for a table
 * already on the device.
 */
#include "BBMgr_BBM_ZIMG.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/partition/PartitionWalk.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/ImageBlocks.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_BBM_ZIMG";
const char kDebugParam[] = "Debug Messages in Eventlog";
constexpr u32 kSignatureAt = 8; // spare-area byte of the table's signature
constexpr u32 kSector = 512;
const u8 kAfm[3] = {0x41, 0x46, 0x4D};

// Built on the first call and then shared by BB_TableQueryPage and BB_TableAnalyzeResult, so that
// pages are chosen and judged by the same rules. The signature offset is the constant
// SetSpareBBTSignature writes with; changing one side alone would hide the scheme's own tables
// from it.
const NfcReadRules& ReadRules() {
    static NfcReadRules rules = [] {
        NfcReadRules r{};
        r.layout = NFC_LAYOUT_MAIN_AREA;
        r.acceptMirror = true;
        r.stopWhenAllHave = true;
        r.ownEntry = NFC_OWN_ENTRY_BY_LEVEL_READ_BLOCK;
        r.foundFormat = "BB-Signature found in device: %d  block: %d  index: %d";
        r.site = ErrorSite{__LINE__, kFile};
        r.fromTop = true;
        r.spareSignatureAt = s32(kSignatureAt);
        return r;
    }();
    return rules;
}

} // namespace

BB_SCHEME_FILE(BBMgr_BBM_ZIMG_Register, "BBM ZIMG", 75, kFile, BBMgr_BBM_ZIMG::Construct)

BadBlockMgr* BBMgr_BBM_ZIMG::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_BBM_ZIMG>(p);
}

BBMgr_BBM_ZIMG::~BBMgr_BBM_ZIMG() {
    ose::dbgprintf("BBMgr_BBM_ZIMG: dtor\n");
    ReleaseMemory();
}

// Each pointer is cleared once its buffer is freed, so a second call frees nothing twice, and a
// later Initialize sees the null pointers and takes new buffers.
void BBMgr_BBM_ZIMG::ReleaseMemory() {
    FlashProgAPI* api = m_prog_api_p;
    for (u8** kind : {m_pBBTBuf, m_pPageBuf, m_pBlockHead0, m_pBlockHead1}) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (kind[s])
                api->Free(kind[s]);
            kind[s] = nullptr;
        }
    }
    BlockMap::Release(api, m_dwBlockMap);
    ReleaseTableMemory(api);
}

// The caller passes its own line number so that the exception points at the buffer that could not
// be had. The code allows for ExceptionThrow coming back: the result is then null and nothing is
// filled.
u8* BBMgr_BBM_ZIMG::TakeHost(u32 bytes, u8 fill, u16 line) {
    u8* p = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
    if (!p) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, "Malloc is not successful.");
        return nullptr;
    }
    std::memset(p, fill, bytes);
    return p;
}

void BBMgr_BBM_ZIMG::Initialize() {
    ose::dbgprintf("Build ALGO data and time : %s  %s\n", __DATE__, __TIME__);
    BBMgr_Qualcomm::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    // The two-bit table of every block must fit one main area and the table buffer.
    if (m_mainarea_sz_bytes > kTableBytes || 4 * u64(m_mainarea_sz_bytes) < m_dev_blocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");

    for (u32 p = 0; p < kPartitions; ++p) {
        m_pszPartitionStartName[p] = Partitions::QmpName(p, Partitions::START);
        m_pszPartitionEndName[p] = Partitions::QmpName(p, Partitions::END);
        m_pszPartitionLengthName[p] = Partitions::QmpName(p, Partitions::LENGTH);
    }
    const PartitionTable table = Table();
    Partitions::Read(*this, table, PartitionNames{"QMP Partition", 1}, {__LINE__, kFile}, {__LINE__, kFile},
                     Partitions::END_UP_TO_DEVICE);
    Partitions::Limits limits;
    limits.lengthWithinSize = false; // a partition short of good blocks is a socket's failure
    limits.ascending = true;
    Partitions::Check(*this, table, limits, {__LINE__, kFile});
    PartitionSelection::ApplyGapRule(api, table, m_dev_blocks, m_dwPartitionGap);

    BlockMap::Allocate(api, m_dwBlockMap, m_dev_blocks, {__LINE__, kFile});
    // The two table blocks are selected by logical number, since no partition has to contain them.
    // They and the head blocks below go in before the single commit.
    api->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 1, true);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, m_dev_blocks - 2, true);

    // The three settings get their defaults again on each run, so values from an earlier
    // Initialize are not the starting point for this one.
    m_dwSwVersion = 0;
    m_TotalBlocks = 0;
    m_BlockHeadStartPartition = 2;
    api->SFValueGet("ZIMG: SwVersion", &m_dwSwVersion);
    ose::dbgprintf("ZIMG: SwVersion = 0x%X\n", m_dwSwVersion);
    api->SFValueGet("ZIMG: TotalBlocks", &m_TotalBlocks);
    ose::dbgprintf("ZIMG: TotalBlocks = 0x%X\n", m_TotalBlocks);
    api->SFValueGet("ZIMG: BlockHeadStartPartition", &m_BlockHeadStartPartition);
    ose::dbgprintf("ZIMG: BlockHeadStartPartition = 0x%X\n", m_BlockHeadStartPartition);
    // This comes before the first use of HeadBase, which indexes the start array with the setting
    // just read.
    CheckLayout();
    ose::dbgprintf("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n", HeadBase(0));
    ose::dbgprintf("BLOCKHEADTOTAL = 0x%X\n", kHeadBlocks);
    for (u32 which = 0; which < 2; ++which)
        PartitionSelection::Select(api, SELECT_MAP_PROGRAM, HeadBase(which),
                                   HeadBase(which) + kHeadBlocks - 1);
    api->SectorSelectCommit();

    // Buffers already held are kept, so calling Initialize again does not leak them. Tables and
    // pages start as erased 0xFF, heads as zeros.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pBBTBuf[s])
            m_pBBTBuf[s] = TakeHost(kTableBytes, 0xFF, __LINE__);
        if (!m_pPageBuf[s])
            m_pPageBuf[s] = TakeHost(m_page_sz_bytes + 100, 0xFF, __LINE__);
        if (!m_pBlockHead0[s])
            m_pBlockHead0[s] = TakeHost(kHeadBytes, 0x00, __LINE__);
        if (!m_pBlockHead1[s])
            m_pBlockHead1[s] = TakeHost(kHeadBytes, 0x00, __LINE__);
    }
    AllocateTableMemory(*this, {__LINE__, kFile});
}

// The heads' partitions and sizes, refused before anything lands where it does not fit.
void BBMgr_BBM_ZIMG::CheckLayout() {
    FlashProgAPI* api = m_prog_api_p;
    // The setting is a partition number counted from 1, and the second head goes into the next
    // partition, so 15 is the highest value that leaves room for it. The size and end arrays count
    // from 0 while the start array counts from 1: with a setting of 2, p runs over 1 and 2, and
    // the starts tested are entries 2 and 3, the ones HeadBase returns.
    const u32 n = m_BlockHeadStartPartition;
    bool headsFit = n >= 1 && n <= kPartitions - 1;
    for (u32 which = 0; headsFit && which < 2; ++which) {
        const u32 p = n - 1 + which;
        headsFit = m_dwDevicePartitionStartBlock[p + 1] != PartitionTable::kUnused &&
                   m_dwPartitionSize[p] >= kHeadBlocks && m_dwPartitionEnd[p] < m_dev_blocks;
    }
    if (!headsFit)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Invalid setting for \"ZIMG: BlockHeadStartPartition\"");
    // BuildHead reads the map at base + 3 + j for each j below the total, so that range has to end
    // inside the device. The entry limit follows from the head's size: 0x20000 bytes less one word
    // for the version and one for the CRC leave 131064 / 4 = 32766 entries. The sum is taken in 64
    // bits so that it cannot wrap.
    bool totalFits = m_TotalBlocks <= kMaxTotalBlocks;
    for (u32 which = 0; totalFits && which < 2; ++which)
        totalFits = u64(HeadBase(which)) + kHeadBlocks + m_TotalBlocks <= m_dev_blocks;
    if (!totalFits)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Invalid setting for \"ZIMG: TotalBlocks\"");
    // The host's windows end with the image: head pages past its end would never be
    // written. The tables are pre-programmed from erased data wherever the image ends.
    const u32 imageBlocks = ImageBlocksFromSize(*this);
    // An image size of zero blocks skips this test.
    if (imageBlocks > 0 && imageBlocks < HeadBase(1) + kHeadBlocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Image does not reach the block heads.");
}

// The order matters: the overlap test and the heads both read the maps that MapBlocks fills.
// m_refused points at a local flag just while the maps are built and tested, and is cleared before
// that flag goes out of scope. A refusal turns a base result of 0 into 1. The table and head
// buffers are rebuilt whatever the result is, so they do not keep the contents of an earlier set
// of devices.
int BBMgr_BBM_ZIMG::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) {
        bool refused = false;
        m_refused = &refused;
        MapBlocks();
        CheckOverlaps();
        m_refused = nullptr;
        if (refused)
            result = 1;
    }
    if (!mapBBT())
        ose::dbgprintf("BBMgr_BBM_ZIMG::mapBBT() failed!\n");
    if (!GenerateBlockHead())
        ose::dbgprintf("BBMgr_BBM_ZIMG::GenerateBlockHead() failed!\n");
    return result;
}

void BBMgr_BBM_ZIMG::MapBlocks() {
    PartitionWalkRules rules{"Not enough blocks in partition %d on SKT %d \n", false, 0, {__LINE__, kFile}};
    u32* counts[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        counts[s] = m_dwPartitionBadBlks[s];
    if (PartitionWalk::MapSockets(*this, Table(), rules, m_dwBlockMap, counts) && m_refused)
        *m_refused = true;
    // The table entries are written after the partition walk, so they replace whatever the walk
    // left for the last two logical blocks.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_dwBlockMap[s])
            continue;
        m_dwBlockMap[s][m_dev_blocks - 1] = GETBBTBLOCK(s, m_dev_blocks - 1);
        m_dwBlockMap[s][m_dev_blocks - 2] = GETBBTBLOCK(s, m_dev_blocks - 2);
    }
}

// The socket is passed as a one-bit mask. GETBBTBLOCK is public and can get here when no maps are
// being built; m_refused is then null and the answer is dropped.
void BBMgr_BBM_ZIMG::Fail(AlgorithmTypes::DEV_OP_E op, int s, const char* line, u32 address, u16 value) {
    m_prog_api_p->EventLogPost(line);
    if (m_prog_api_p->MisCompare(op, u8(1u << s), address, value) == 0 && m_refused)
        *m_refused = true;
}

// Returns the highest good block for the last logical block and the next good one below it for the
// other. On a device of 1024 blocks with 1022 and 1023 bad, the first search steps from 1023 to
// 1021 and the second takes 1020, the lowest block allowed. If 1021 is bad as well, the results
// are 1020 and 1019, and the second one fails the socket but is still returned.
u32 BBMgr_BBM_ZIMG::GETBBTBLOCK(int s, u32 blk) {
    if (blk != m_dev_blocks - 1 && blk != m_dev_blocks - 2) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Paremeter Out of range only could be 2 choices");
        return 0;
    }
    const u32 listed = ListedBadBlocks(s);
    s64 c = s64(m_dev_blocks) - 1;
    s64 found[2];
    // One pass from the end of the list skips a whole run of bad blocks, which needs the list in
    // ascending order. With 1023 listed before 1022, the pass would stop on 1022 and take a bad
    // block. The candidate is signed so that it can go below zero without wrapping.
    for (s64& f : found) {
        for (u32 k = listed; k-- > 0;)
            if (s64(m_blk_bad_tbl[s][k].blk_num) == c)
                --c;
        if (c < s64(m_dev_blocks) - 4) {
            char line[100];
            std::snprintf(line, sizeof line, "Dut %d BB in the BBT area exceed 2, cause BBT to block %d\n", s,
                          int(c));
            Fail(AlgorithmTypes::PROGRAM, s, line, m_dev_blocks - 1, u16(m_dev_blocks - 5));
        }
        f = c--;
    }
    return u32(blk == m_dev_blocks - 1 ? found[0] : found[1]);
}

// A data or head block on a table block would have two blocks' pages programmed into one.
void BBMgr_BBM_ZIMG::CheckOverlaps() {
    const u16 active = ::ActiveDUTMaskGet();
    const u32 top = m_dev_blocks - 2;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32* map = m_dwBlockMap[s];
        if (!(active & (1u << s)) || !map)
            continue;
        // A logical table block among the data is one by itself.
        auto overlaps = [&](u32 k) {
            // The range test comes first: a block number at or past the first table block counts
            // as an overlap without comparing its map entry.
            if (k < top && map[k] != map[top] && map[k] != map[top + 1])
                return false;
            char line[100];
            std::snprintf(line, sizeof line, "Data block %d overlaps BBT block %d on SKT %d \n", int(k),
                          int(map[k]), HostSocket(s));
            Fail(AlgorithmTypes::READ, s, line, 0, 1);
            return true;
        };
        bool failed = false;
        for (u32 p = 0; p < kPartitions && !failed; ++p) {
            if (m_dwDevicePartitionStartBlock[p + 1] == PartitionTable::kUnused)
                continue;
            const u32 start = m_dwDevicePartitionStartBlock[p + 1];
            // The distance from the start is compared instead of the sum of start and length,
            // which could wrap. The first overlap ends the work on this socket, so it is reported
            // once.
            for (u32 k = start; k - start < m_dwPartitionLength[p] && !failed; ++k)
                failed = overlaps(k);
        }
        // The heads are tested apart from the data because CheckLayout demands three blocks of the
        // partition's size, not of its length. Head blocks can therefore lie beyond the range
        // walked above.
        for (u32 which = 0; which < 2 && !failed; ++which)
            for (u32 k = HeadBase(which); k < HeadBase(which) + kHeadBlocks && !failed; ++k)
                failed = overlaps(k);
    }
}

// Each block has two bits, 11 for good and 00 for listed bad, four blocks to a byte from the low
// bits up. Block 5 is in byte 1, bits 2 and 3, so that byte goes from 0xFF to 0xF3, and the word
// reversal then moves it to byte 2. The buffer is refilled on each call; reversing an old table
// again would undo its order.
int BBMgr_BBM_ZIMG::mapBBT() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* t = m_pBBTBuf[s];
        if (!t)
            continue;
        std::memset(t, 0xFF, kTableBytes);
        const u32 listed = ListedBadBlocks(s);
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[s][e].blk_num;
            if (b / 4 < kTableBytes)
                t[b / 4] = u8(t[b / 4] & ~(3u << (2 * (b % 4))));
        }
        // Kept word-reversed: the page's codes are taken over this form, and the page is
        // reversed again just before it goes out.
        BBMgr_SwapEndian(t, kTableBytes, nullptr, 32);
    }
    return 1;
}

int BBMgr_BBM_ZIMG::GenerateBlockHead() {
    ose::dbgprintf("m_TotalBlocks = %d\n", int(m_TotalBlocks));
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        BuildHead(m_pBlockHead0[s], s, HeadBase(0), "KFS0");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        BuildHead(m_pBlockHead1[s], s, HeadBase(1), "KFS1");
    return 1;
}

// The head holds the version in its first word, then one word per block after the three head
// blocks, zeros for unused entries, and the CRC in its last word. An entry is a physical distance
// from the head's first block. If logical 100 lies on 100 and bad block 102 pushes logical 103 to
// 104, entry 0 is 4. Without a head buffer or a map the socket is passed over.
void BBMgr_BBM_ZIMG::BuildHead(u8* head, int s, u32 base, const char* name) {
    const u32* map = m_dwBlockMap[s];
    if (!head || !map)
        return;
    std::memset(head, 0, kHeadBytes);
    StoreLE32(head, m_dwSwVersion);
    const u32 p0 = map[base];
    for (u32 j = 0; j < m_TotalBlocks; ++j)
        StoreLE32(head + 4 + 4 * j, map[base + kHeadBlocks + j] - p0);
    u8* tmp = static_cast<u8*>(m_prog_api_p->Malloc(kHeadBytes));
    if (!tmp)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "Error while malloc for tmp_buff: no memory\n");
    std::memcpy(tmp, head, kHeadBytes);
    // The CRC leaves out the last word, where it is stored itself. It runs over a copy, so the
    // head stays as built whatever the routine does to its input.
    const u32 crc = crc32word(tmp, kHeadBytes - 4);
    ose::dbgprintf("%s tmp_CRC = 0x%X\n", name, crc);
    m_prog_api_p->Free(tmp);
    StoreLE32(head + kHeadBytes - 4, crc);
}

// The spare area is divided evenly among the sectors: 2048 + 64 bytes give four chunks of 16, with
// sector 1's chunk at byte 2064. The codes cover the main area in the byte order it has at the
// time of the call, so the caller must reorder it before or after with that in mind. Chunk bytes 3
// to 6 are written after the code is generated.
void BBMgr_BBM_ZIMG::SetSpareECC(u8* page) {
    u8* tmp = static_cast<u8*>(m_prog_api_p->Malloc(kSector));
    if (!tmp)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "No memory while Malloc");
    const u32 sectors = m_mainarea_sz_bytes / kSector;
    const u32 chunk = sectors ? m_spare_sz_bytes / sectors : 0;
    for (u32 i = 0; i < sectors; ++i) {
        std::memcpy(tmp, page + i * kSector, kSector);
        u8* c = page + m_mainarea_sz_bytes + i * chunk;
        stm_ecc_gen(tmp, c, kSector);
        std::memcpy(c + 3, kAfm, sizeof kAfm);
        c[6] = stm_afm_lp1617(tmp);
    }
    m_prog_api_p->Free(tmp);
}

// The five bytes go to spare bytes 8 to 12, just past the seven bytes SetSpareECC uses in the
// first chunk. For another block number the page is left unchanged.
void BBMgr_BBM_ZIMG::SetSpareBBTSignature(u8* page, u32 blk) {
    static const u8 kMain[5] = {'B', 'b', 't', '0', 0x01}, kMirror[5] = {'1', 't', 'b', 'B', 0x01};
    if (blk != m_dev_blocks - 1 && blk != m_dev_blocks - 2)
        return m_prog_api_p->ExceptionThrow(
            ALG_ERR_CONFIG_E, __LINE__, kFile,
            "Paremeter Out of range int SetSpareBBTSignature :only could be 2 choices");
    std::memcpy(page + m_mainarea_sz_bytes + kSignatureAt, blk == m_dev_blocks - 1 ? kMain : kMirror, 5);
}

// Block numbers here are logical; the map decides where the page lands. The base call supplies the
// image data and the window first, and the pointers are replaced just for the scheme's own pages.
// Pages of a table block after page 0 keep the shared image data.
void BBMgr_BBM_ZIMG::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    if (page == 0 && (blk == m_dev_blocks - 1 || blk == m_dev_blocks - 2)) {
        mode = DATA_MODE_PER_DUT;
        const u16 active = ::ActiveDUTMaskGet();
        ose::dbgprintf("%d ActiveDUTMaskGet = 0x%X\n", int(blk), unsigned(active));
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            u8* p = m_pPageBuf[s];
            data[s] = nullptr;
            if (!(active & (1u << s)) || !p)
                continue;
            std::memset(p, 0xFF, m_page_sz_bytes);
            std::memcpy(p, m_pBBTBuf[s], m_mainarea_sz_bytes);
            // The codes are taken while the main area is still word-reversed, and the reversal is
            // undone afterwards; swapping these steps would change the codes. It covers the main
            // area alone, so the signature and codes keep their order until BusOrder treats the
            // whole page.
            SetSpareECC(p);
            SetSpareBBTSignature(p, blk);
            BBMgr_SwapEndian(p, m_mainarea_sz_bytes, nullptr, 32);
            BusOrder(p);
            data[s] = p;
        }
        return;
    }
    for (u32 which = 0; which < 2; ++which) {
        if (blk < HeadBase(which) || blk >= HeadBase(which) + kHeadBlocks)
            continue;
        mode = DATA_MODE_PER_DUT;
        // The offset depends on the page and not on the block, so all three head blocks carry the
        // same copy. With a 2048-byte main area the head fills pages 0 to 63, and page 63 ends
        // with the CRC. A page past the head stays 0xFF but still gets its codes.
        const u32 at = page * m_mainarea_sz_bytes;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            u8* p = m_pPageBuf[s];
            const u8* head = which == 0 ? m_pBlockHead0[s] : m_pBlockHead1[s];
            std::memset(p, 0xFF, m_page_sz_bytes);
            if (at < kHeadBytes) {
                const u32 rest = kHeadBytes - at;
                std::memcpy(p, head + at, rest < m_mainarea_sz_bytes ? rest : m_mainarea_sz_bytes);
            }
            SetSpareECC(p);
            BusOrder(p);
            data[s] = p;
        }
        return;
    }
}

// A 16-bit bus carries each buffer word high byte first, which the target and the table
// read-back see exchanged: the scheme's own pages go out exchanged so that both read them
// in the order they were built.
void BBMgr_BBM_ZIMG::BusOrder(u8* page) const {
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, m_page_sz_bytes);
}

void BBMgr_BBM_ZIMG::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

// Index 0 gives the last logical block and index 1 the one before it. The physical blocks come
// from the maps, so BadBlocksReadNotify must have run for the present devices.
int BBMgr_BBM_ZIMG::GetPreProgBlock(u32 i, u32* phys) {
    if (i > 1) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "GetPreProgBlock =>Paremeter Out of range");
        return -1;
    }
    const u32 blk = m_dev_blocks - 1 - i;
    BlockNumTranslate(blk, phys);
    char line[80];
    std::snprintf(line, sizeof line, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # %d ", int(blk));
    m_prog_api_p->EventLogPost(line);
    return int(blk);
}

// The table blocks found on the previous devices are forgotten, so they are not taken for finds on
// the new ones.
void BBMgr_BBM_ZIMG::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (u32& b : m_dwBbtBlock)
        b = 0;
}

// A power-down scan (the check on) would otherwise leave its finds for the next job's
// devices, which may be fresh.
int BBMgr_BBM_ZIMG::BB_InitialHandleBBMark() {
    StartTableRead(*this);
    for (u32& b : m_dwBbtBlock)
        b = 0;
    return 1;
}

int BBMgr_BBM_ZIMG::BB_TableQueryPage(int i, int& blk, int& page) {
    return QueryTablePage(*this, ReadRules(), i, blk, page);
}

// The debug level is read again for each page, before the analysis that uses it.
int BBMgr_BBM_ZIMG::BB_TableAnalyzeResult(int i, u16** data) {
    m_prog_api_p->SFValueGet(kDebugParam, &m_dwDebugLevel);
    return AnalyzeTablePage(*this, ReadRules(), i, data, m_dwDebugLevel);
}
