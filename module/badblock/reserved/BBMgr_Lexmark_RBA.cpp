/*
 * Replaces bad blocks from a reserve at the top of the device and writes the list of pairs into
 * block 0. Initialize reads the settings and allocates the buffers, BadBlocksReadNotify then
 * builds a table and replacement list per socket, and both BlockNumTranslate and PageDataGet
 * depend on m_bTable to know that this worked. A second path recovers the bad blocks of a device
 * programmed earlier: BB_InitialHandleBBMark resets it, BB_TableQueryPage names the page to read,
 * BB_TableAnalyzeResult decodes it and BB_GetBadBlockInfo hands out the map. Both paths use
 * m_pTablePage as their working page.
 */
#include "badblock/reserved/BBMgr_Lexmark_RBA.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/ctrltable/NfcTablePages.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Lexmark_RBA";
const char kNoMemory[] = "No Enough memory allocated\n";

// Header words of page 0: main-area byte offsets.
constexpr u32 kIdWord = 68, kBlockWordsWord = 72, kDeviceWordsWord = 76;
constexpr u32 kMaxBadWord = 104, kTableOffsetWord = 108, kMainBytesWord = 132;
// The header's byte runs, as page 0 takes them from the table page.
struct ByteRun {
    u32 at, bytes;
};
// The 12 bytes cover the words at 68, 72 and 76, the 8 bytes those at 104 and 108, the 4 bytes the
// one at 132. Bytes between the runs stay the image's, so a new header word needs a run here as
// well as a StoreWord in BuildSocket.
constexpr ByteRun kHeaderRuns[] = {{kIdWord, 12}, {kMaxBadWord, 8}, {kMainBytesWord, 4}};

} // namespace

BB_SCHEME_FILE(BBMgr_Lexmark_RBA_Register, "Lexmark RBA style", 222, kFile, BBMgrLexmarkRBA::Construct)

BBMgrLexmarkRBA::BBMgrLexmarkRBA(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                 u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                 u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                 u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwReservedBlocks(maxBad), m_dwNextReservedBlock(devBlocks) {
    ose::dbgprintf("BBMgrLexmarkRBA: ctor\n");
}

BBMgrLexmarkRBA::~BBMgrLexmarkRBA() {
    ose::dbgprintf("BBMgrLexmarkRBA: dtor\n");
    // Initialize can stop half way, so each pointer is tested on its own.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pReplacement[s])
            m_prog_api_p->Free(m_pReplacement[s]);
        if (m_pTablePage[s])
            m_prog_api_p->Free(m_pTablePage[s]);
        if (m_pPageBuffer[s])
            m_prog_api_p->Free(m_pPageBuffer[s]);
    }
    if (m_BadBlockInfo_p)
        m_prog_api_p->Free(m_BadBlockInfo_p);
}

BadBlockMgr* BBMgrLexmarkRBA::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrLexmarkRBA>(p);
}

// Reports a failed allocation and still returns null, so callers have to test the result and stop.
u8* BBMgrLexmarkRBA::Take(u32 bytes, u16 line, const char* refusal) {
    u8* p = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
    if (!p)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, kFile, refusal);
    return p;
}

// Settings are checked before anything is derived from them, and each refusal returns at once, so
// no block is deselected and no buffer sized from a bad value. The tables themselves wait for
// BadBlocksReadNotify.
void BBMgrLexmarkRBA::Initialize() {
    BadBlockMgr::Initialize();
    // The table page and the table offset exist for these two main areas only.
    if (m_mainarea_sz_bytes != 512 && m_mainarea_sz_bytes != 2048) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 249, kFile, "Page Size is not supported");
        return;
    }
    if (!m_prog_api_p->SFValueGet("Lex: Manufactory ID", &m_dwManufactoryID)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 253, kFile,
                                     "Missed Special Feature 'Lex: Manufactory ID'");
        return;
    }
    if (!m_prog_api_p->SFValueGet("Lex: Device ID", &m_dwDeviceID)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 256, kFile, "Missed Special Feature 'Lex: Device ID'");
        return;
    }
    m_dwReservedBlocks = m_blk_bad_max;
    if (!m_prog_api_p->SFValueGet("Lex: Number of Reserved blocks", &m_dwReservedBlocks)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 261, kFile,
                                     "Missed Special Feature 'Lex: Number of Reserved blocks'");
        return;
    }
    // Keeps the unsigned difference m_dev_blocks - m_dwReservedBlocks, used here and in
    // NumBlocksProgGet, from wrapping: 1024 - 1025 would become 4294967295.
    if (m_dwReservedBlocks > m_dev_blocks) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, 263, kFile,
                                     "the value of 'Lex: Number of Reserved blocks' is over range!");
        return;
    }
    // From here on the features are optional: the default is set first and the answer of
    // SFValueGet is not tested.
    m_dwNextReservedBlock = m_dev_blocks;
    m_prog_api_p->SFValueGet("Lex: Next Block of Reserved Area", &m_dwNextReservedBlock);
    m_dwSwapMode = 2;
    m_prog_api_p->SFValueGet("Lex: Data Swap Mode", &m_dwSwapMode);
    m_dwMaxErrorBits = 0xFFFFFFFF;
    m_prog_api_p->SFValueGet("Max Error Bits Per Block", &m_dwMaxErrorBits);
    m_dwNoErrorStart = 0;
    m_prog_api_p->SFValueGet("No Error Bits Area: Start Block", &m_dwNoErrorStart);
    m_dwNoErrorBlocks = 0;
    m_prog_api_p->SFValueGet("No Error Bits Area: Num Blocks", &m_dwNoErrorBlocks);
    char line[96];
    int n = std::snprintf(line, sizeof line, "Only #%d error-bits allowed at maximum per block\n",
                          int(m_dwMaxErrorBits));
    MgrLogMsg(line, n);
    n = std::snprintf(line, sizeof line, "#%d Block(s) from #%d DO NOT allow error-bits\n",
                      int(m_dwNoErrorBlocks), int(m_dwNoErrorStart));
    MgrLogMsg(line, n);

    // Counts main-area bytes only, without the spare areas of the pages before it. BuildSocket
    // writes this value into the header.
    m_dwTableOffset = TablePage() * m_mainarea_sz_bytes + EntryOffset();

    // Takes the whole reserve out of the program selection; with 1024 blocks and 20 reserved these
    // are 1004 to 1023. The commit follows once all are changed.
    for (u32 b = m_dev_blocks - m_dwReservedBlocks; b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    m_prog_api_p->SectorSelectCommit();

    // Kept when they exist, so initialising again takes nothing more.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pReplacement[s]) {
            // At least one entry is requested, so a reserve of 0 blocks does not ask for 0 bytes,
            // where a null answer would look like a lack of memory.
            m_pReplacement[s] =
                reinterpret_cast<u32*>(Take(4 * std::max<u32>(m_dwReservedBlocks, 1), 322, kNoMemory));
            if (!m_pReplacement[s])
                return;
        }
        if (!m_pTablePage[s] && !(m_pTablePage[s] = Take(m_page_sz_bytes, 327, kNoMemory)))
            return;
        if (!m_pPageBuffer[s] && !(m_pPageBuffer[s] = Take(m_page_sz_bytes, 327, kNoMemory)))
            return;
        // Done for kept buffers too: until bad blocks are handed over again, no socket has a
        // table.
        std::memset(m_pTablePage[s], 0xFF, m_page_sz_bytes);
        m_bTable[s] = false;
    }
    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
        if (!m_BadBlockInfo_p) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_INTERNAL_E, 340, kFile, "assert failed: m_BadBlockInfo_p");
            return;
        }
    }
    // One byte per device block, in which bit s stands for socket s.
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
}

// The image stops where the reserve begins: 1024 image blocks on a 1024-block device with 20
// reserved give 1004. BuildSocket uses the same number as the lowest permitted replacement.
u32 BBMgrLexmarkRBA::NumBlocksProgGet() {
    return std::min(m_img_blocks, m_dev_blocks - m_dwReservedBlocks);
}

u32 BBMgrLexmarkRBA::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

u32 BBMgrLexmarkRBA::TableLimit() const {
    return std::min(m_dwReservedBlocks, kReadEntries);
}

// The word 0x00120345 becomes 12 00 45 03 in mode 1, 45 03 12 00 in mode 2 and 00 12 03 45 in any
// other mode. EntryBadBlock has to follow a change made here.
void BBMgrLexmarkRBA::StoreWord(u8* p, u32 word) const {
    switch (m_dwSwapMode) {
    case 1:
        StoreLE16(p, u16(word >> 16));
        StoreLE16(p + 2, u16(word));
        break;
    case 2:
        StoreLE32(p, word);
        break;
    default:
        StoreBE32(p, word);
        break;
    }
}

// Reads back the upper half of an entry word, the bad block number. For 0x00120345 it gives 0x12
// in each mode; only mode 2 keeps that half in bytes 2 and 3.
u32 BBMgrLexmarkRBA::EntryBadBlock(const u8* entry) const {
    switch (m_dwSwapMode) {
    case 1:
        return LoadLE16(entry);
    case 2:
        return LoadLE16(entry + 2);
    default:
        return LoadBE16(entry);
    }
}

// Writes 16 bytes: a zero, the CRC three times and the ECC word three times, little-endian. The
// 512 bytes at the source are first reversed within each group of four, so bytes 0 1 2 3 enter the
// calculation as 3 2 1 0.
void BBMgrLexmarkRBA::SectorCode(const u8* at, u8* code) {
    u8 message[512];
    for (u32 j = 0; j < 512; j += 4)
        for (u32 t = 0; t < 4; ++t)
            message[j + t] = at[j + 3 - t];
    u32 w = 0;
    u8 crc = 0;
    GenerateECCandCRC_512(message, &w, &crc);
    code[0] = 0x00;
    code[1] = code[2] = code[3] = crc;
    for (u32 k = 0; k < 3; ++k)
        StoreLE32(code + 4 + 4 * k, w);
}

// Only ever sets failedAnswer, so an answer of 0 for one socket is not lost when later ones do
// better.
void BBMgrLexmarkRBA::FailSocket(int s, const char* line, bool& failedAnswer) {
    m_prog_api_p->EventLogPost(line);
    if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
        failedAnswer = true;
}

bool BBMgrLexmarkRBA::BuildSocket(int s, bool& failedAnswer) {
    const u32 listed = m_blk_bad_listed[s];
    char line[96];
    // This limit also bounds the writes to m_pReplacement, which has one entry per reserved block.
    if (listed > TableLimit()) {
        std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      int(listed), HostSocket(s), int(TableLimit()));
        FailSocket(s, line, failedAnswer);
        return false;
    }
    // Replacements go downward from below the next reserve block; each must lie in the
    // reserve, above every image block, or two blocks' data would share one block.
    for (u32 r = 1; r <= listed; ++r) {
        const u32 replacement = m_dwNextReservedBlock - r;
        // The first test catches an unsigned wrap in the subtraction above it. With a next block
        // of 1024, the first bad block gets 1023 and the second 1022, whether or not these are bad
        // themselves; BlockNumTranslate resolves that.
        if (m_dwNextReservedBlock < r || replacement < NumBlocksProgGet() || replacement >= m_dev_blocks) {
            std::snprintf(line, sizeof line, "Replacement block %d is outside the reserved area on DUT%d \n",
                          int(replacement), HostSocket(s));
            FailSocket(s, line, failedAnswer);
            return false;
        }
        m_pReplacement[s][r - 1] = replacement;
    }
    u8* page = m_pTablePage[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    const u32 blockWords = m_mainarea_sz_words * m_blk_sz_pages;
    // Manufactory ID 0x12 and device ID 0x34 give the word 0x3412; higher bits of either setting
    // are dropped.
    StoreWord(page + kIdWord, (m_dwManufactoryID & 0xFF) + 256 * (m_dwDeviceID & 0xFF));
    StoreWord(page + kBlockWordsWord, blockWords);
    StoreWord(page + kDeviceWordsWord, m_dev_blocks * blockWords);
    StoreWord(page + kMaxBadWord, m_blk_bad_max);
    StoreWord(page + kTableOffsetWord, m_dwTableOffset);
    StoreWord(page + kMainBytesWord, m_mainarea_sz_bytes);
    // Bad block 5 with replacement 1023 gives 0x000503FF. The entries are only parked at
    // kHeaderEnd here; PageDataGet copies them to EntryOffset() of the page served.
    for (u32 k = 0; k < listed; ++k)
        StoreWord(page + kHeaderEnd + 4 * k, m_blk_bad_tbl[s][k].blk_num * 65536 + m_pReplacement[s][k]);
    return true;
}

int BBMgrLexmarkRBA::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    bool failedAnswer = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bTable[s] = false;
        if (m_pTablePage[s] && m_pReplacement[s])
            m_bTable[s] = BuildSocket(s, failedAnswer);
    }
    // A socket that failed does not by itself make the result 1; that takes a MisCompare answer of
    // 0.
    return failedAnswer ? 1 : 0;
}

void BBMgrLexmarkRBA::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

void BBMgrLexmarkRBA::BlockNumTranslate(u32 logBlk, u32 phys[4], u32) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32 b = logBlk;
        if (m_bTable[s]) {
            const u32 listed = m_blk_bad_listed[s];
            // Replacements lie above the image, so a chain ends within the list; the bound
            // keeps a look-up from going round for good all the same.
            for (u32 steps = 0;; ++steps) {
                // A replacement may be listed as bad too, so the search is repeated with each
                // result. If 5 maps to 1023 and 1023 to 1022, block 5 ends at 1022. A socket
                // without a table keeps the logical number.
                u32 k = 0;
                while (k < listed && m_blk_bad_tbl[s][k].blk_num != b)
                    ++k;
                if (k == listed)
                    break;
                if (steps > listed) {
                    m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 895, kFile, nullptr);
                    return;
                }
                b = m_pReplacement[s][k];
            }
        }
        if (b >= m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 895, kFile, nullptr);
            return;
        }
        phys[s] = b;
    }
}

void BBMgrLexmarkRBA::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, 639, kFile, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // Just two pages of block 0 carry generated data; every other page goes out as the base class
    // delivered it.
    if (blk != 0 || (page != 0 && page != TablePage()))
        return;
    // Must be saved before the loop, which sets data[0] to null in its first round.
    const u8* image = data[0];
    mode = DATA_MODE_PER_DUT;
    // The code starts right after the main area, except on the table page of a 2048-byte device,
    // where it starts at 2048 + 32 = 2080.
    const u32 codeAt = m_mainarea_sz_bytes + (page != 0 && m_mainarea_sz_bytes == 2048 ? 32 : 0);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A socket without a table (failed here) receives nothing of block 0.
        data[s] = nullptr;
        if (!m_bTable[s])
            continue;
        if (!m_pPageBuffer[s]) {
            m_pPageBuffer[s] = Take(m_page_sz_bytes, m_mainarea_sz_bytes == 512 ? 679 : 753, kNoMemory);
            if (!m_pPageBuffer[s])
                return;
        }
        u8* buffer = m_pPageBuffer[s];
        // The whole page is copied first, so spare bytes and main bytes not overwritten below
        // remain those of the image.
        std::memcpy(buffer, image, m_page_sz_bytes);
        const u8* table = m_pTablePage[s];
        u32 covered = 0;
        if (page == 0) {
            for (const ByteRun& run : kHeaderRuns)
                std::memcpy(buffer + run.at, table + run.at, run.bytes);
        } else {
            covered = EntryOffset();
            std::memcpy(buffer + covered, table + kHeaderEnd, 4 * m_blk_bad_listed[s]);
        }
        // Comes after the copying, since the code has to match the changed bytes. It covers the
        // first 512 bytes on page 0 and 512 bytes from the first entry on the table page.
        SectorCode(buffer + covered, buffer + codeAt);
        data[s] = buffer;
    }
}

void BBMgrLexmarkRBA::PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) {
    BadBlockMgr::PageDataGetRead(blk, page, dest, window);
}

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // -1 stands for a socket not read yet; BB_GetBadBlockInfo gives no map while an active
        // socket still has it.
        m_nReadBack[s] = -1;
        m_bFresh[s] = false;
    }
    if (m_BadBlockInfo_p)
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// Index 0 is the only page asked for; any other index returns 0 and leaves blk and page alone.
int BBMgrLexmarkRBA::BB_TableQueryPage(int index, int& blk, int& page) {
    if (index != 0)
        return 0;
    blk = 0;
    page = int(TablePage());
    return 1;
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int index, u16** data) {
    if (index != 0 || !data || !m_BadBlockInfo_p)
        return 0;
    const u16 active = ::ActiveDUTMaskGet();
    const u32 codeAt = m_mainarea_sz_bytes + (m_mainarea_sz_bytes == 2048 ? 32 : 0);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || !data[s] || !m_pTablePage[s])
            continue;
        // The working page is shared with BuildSocket, so a table built earlier is gone after this
        // and needs another BadBlocksReadNotify.
        u8* page = m_pTablePage[s];
        std::memset(page, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(data[s]), 0, 0);
        // An erased code: the device was never programmed here, its erased entries say
        // nothing of its factory bad blocks.
        m_bFresh[s] = std::all_of(page + codeAt, page + codeAt + kCodeBytes, [](u8 b) { return b == 0xFF; });
        for (u32 k = 0; k < kReadEntries && !m_bFresh[s]; ++k) {
            const u32 bad = EntryBadBlock(page + EntryOffset() + 4 * k);
            // An erased or out-of-range entry is skipped and does not end the scan. The range test
            // also protects the map index below.
            if (bad == 0xFFFF || bad >= m_dev_blocks)
                continue;
            // Sockets are merged into one map: if sockets 0 and 2 both list block 7, its byte
            // becomes 1 | 4 = 5.
            m_BadBlockInfo_p[bad] = u8(m_BadBlockInfo_p[bad] | (1u << s));
        }
        m_nReadBack[s] = 0;
    }
    return 1;
}

int BBMgrLexmarkRBA::BB_GetBadBlockInfo(u8* map) {
    if (!map || !m_BadBlockInfo_p)
        return 0;
    const u16 active = ::ActiveDUTMaskGet();
    u8 programmed = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)))
            continue;
        if (m_nReadBack[s] != 0)
            return 0;
        if (!m_bFresh[s])
            programmed = u8(programmed | (1u << s));
    }
    // When all active sockets are fresh there is no table to rely on, so 0 is returned and the map
    // stays untouched.
    if (!programmed)
        return 0;
    // Reached only if at least one socket was programmed, so a fresh one here means a mixed set.
    // The fresh sockets are failed, and the map is still delivered.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) && m_bFresh[s])
            NfcTablePages::FailSocket(*this, s, "Fresh and Reprogram devices are mixed 0", 0x4242, 1);
    std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

int BBMgrLexmarkRBA::ErrorBitsAllowedPerSector(int blk) {
    const u64 b = u32(blk);
    // The zone excludes its end: start 10 with 4 blocks covers 10 to 13, and 0 blocks switches it
    // off. The sum is made in 64 bits so that a large start cannot wrap.
    if (m_dwNoErrorBlocks && b >= m_dwNoErrorStart && b < u64(m_dwNoErrorStart) + m_dwNoErrorBlocks)
        return 0;
    return ErrorBitsAllowedPerPage(blk);
}
