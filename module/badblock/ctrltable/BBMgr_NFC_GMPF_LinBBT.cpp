/*
 * Places partitions around each socket's bad blocks and supplies a per-socket bad-block table as
 * page 0 of the blocks from the table start onwards. Initialize reads and checks the partitions,
 * selects their blocks, takes the table start from the last partition in use and allocates the
 * buffers. BadBlocksReadNotify then fills the table pages from the bad-block lists and maps the
 * partitions. PageDataGet merely hands out those finished pages, so the notification has to come
 * before the table is programmed.
 */
#include "BBMgr_NFC_GMPF_LinBBT.h"

#include "LM_Phapi.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_NFC_GMPF_LinBBT";
const char kNoMemory[] = "No Enough memory allocated\n";

constexpr u32 kDescriptorCodes = 64;
// The seven signature bytes fill the gap between the entries and the parity, which ends at byte
// 527. At four blocks a byte, the entries reach blocks 0-2047.
constexpr u32 kEntryBytes = 512, kParityAt = 519, kParityBytes = 9;
const u8 kSignature8[7] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
// The 8-bit signature with the bytes of each pair exchanged. The seventh byte stays where it is,
// because its partner at 519 belongs to the parity.
const u8 kSignature16[7] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF};

} // namespace

BB_SCHEME_FILE(BBMgr_NFC_GMPF_LinBBT_Register, "Multi-Partition w NFC an BBT", 160, kFile,
               BBMgr_NFC_GMPF_LinBBT::Construct)

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() {
    ose::dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_pbBBTPage[s])
            m_prog_api_p->Free(m_pbBBTPage[s]);
        if (m_pdwRSSymbols[s])
            m_prog_api_p->Free(m_pdwRSSymbols[s]);
        m_pbBBTPage[s] = nullptr;
        m_pdwRSSymbols[s] = nullptr;
    }
    ReleasePartitionMemory(m_prog_api_p);
}

BadBlockMgr* BBMgr_NFC_GMPF_LinBBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_NFC_GMPF_LinBBT>(p);
}

// The factory mark: the low byte at spare words 0 and 53 of an 8-bit device, the whole
// word at 0 and 5 of a 16-bit one.
void BBMgr_NFC_GMPF_LinBBT::BuildDescriptor() {
    // A repeated Initialize keeps the descriptor it already has.
    if (m_pwSpecialBBmark)
        return;
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, ErrorSite{__LINE__, kFile}))
        return;
    const bool x8 = m_dev_word_size == 1;
    // One more than the highest word marked below: 53 on an 8-bit device, 5 on a 16-bit one.
    const u32 end = x8 ? 54 : 6;
    m_pwSpecialBBmark =
        MarkDescriptor::Allocate(m_prog_api_p, kDescriptorCodes, end, ErrorSite{__LINE__, kFile});
    if (!m_pwSpecialBBmark)
        return;
    const u16 code = x8 ? SPECIAL_BBMARK_LOW_ALL : SPECIAL_BBMARK_WORD_ALL;
    MarkDescriptor::Set(m_pwSpecialBBmark, end, 0, code);
    MarkDescriptor::Set(m_pwSpecialBBmark, end, x8 ? 53 : 5, code);
}

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BadBlockMgr::Initialize();
    BuildDescriptor();
    // BuildDescriptor returns nothing; a descriptor that is still null is the sign that it failed.
    if (!m_pwSpecialBBmark)
        return;
    for (u32 p = 0; p < kPartitions; ++p) {
        m_pszPartitionStartName[p] = Partitions::QmpName(p, Partitions::START);
        m_pszPartitionEndName[p] = Partitions::QmpName(p, Partitions::END);
        m_pszPartitionLengthName[p] = Partitions::QmpName(p, Partitions::LENGTH);
    }
    Partitions::Read(*this, Table(), PartitionNames{"QMP Partition", 1}, ErrorSite{__LINE__, kFile},
                     ErrorSite{__LINE__, kFile}, Partitions::END_UP_TO_DEVICE);

    // Starts with no block selected, so that only blocks belonging to a partition are programmed.
    PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, 0, m_dev_blocks - 1);
    u32 tableStart = m_dev_blocks;
    for (u32 j = 0; j < kPartitions; ++j) {
        if (!IsPartitionUsed(j))
            continue;
        // Read as signed, a start of 2^31 or more turns negative and is refused with the other bad
        // values.
        const s32 start = s32(m_dwPartitionStart[j]);
        if (start < 0 || u32(start) > m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition Start Address is invalid value.");
            return;
        }
        // Added in 64 bits so that a large length cannot wrap round. On 1024 blocks, start 1000
        // with length 24 ends at 1024 and passes; length 25 is refused.
        const s64 top = s64(start) + s64(s32(m_dwPartitionLength[j]));
        if (top < 0 || top > s64(m_dev_blocks)) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                         "Partition Length is invalid value.");
            return;
        }
        // An empty partition selects nothing. The selection takes an inclusive last block, hence
        // top - 1.
        if (top > start)
            PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, u32(start), u32(top - 1));
        // Overwritten on each pass, so the used partition with the highest index decides, even if
        // another one starts higher in the device. An empty partition that counts as used takes
        // part too.
        tableStart = u32(start);
    }
    // One commit, or the host would keep its earlier selection and blocks no partition
    // maps would be asked for.
    m_prog_api_p->SectorSelectCommit();
    // With used partitions at 0 and 1020 the table starts at 1020. If the last one starts where
    // partition 0 does, there is no table: the start becomes m_dev_blocks, which no valid block
    // reaches.
    m_dwBBTStartBlock = tableStart == m_dwPartitionStart[0] ? m_dev_blocks : tableStart;

    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, kFile}, kNoMemory);
    if (!m_dwBlockMap[MAX_SOCKET_NUM - 1])
        return;
    const u32 pageBytes = m_page_sz_words * m_dev_word_size;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_pbBBTPage[s])
            m_pbBBTPage[s] = static_cast<u8*>(m_prog_api_p->Malloc(pageBytes));
        // Comes to as many bytes as the page: 2112 words of one byte give 528 * 1 * 4 = 2112.
        if (!m_pdwRSSymbols[s] && m_pbBBTPage[s])
            m_pdwRSSymbols[s] =
                static_cast<u32*>(m_prog_api_p->Malloc(m_page_sz_words / 4 * m_dev_word_size * 4));
        if (!m_pbBBTPage[s] || !m_pdwRSSymbols[s]) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kNoMemory);
            return;
        }
    }
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockNumTranslate(logBlk, phys, 0);
}

void BBMgr_NFC_GMPF_LinBBT::BlockNumTranslate(u32 logBlk, u32 phys[4], u32) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
    // A single socket without a valid physical block refuses the request for all of them, and the
    // return keeps the error from being raised again for the next socket.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (phys[s] >= m_dev_blocks) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
            return;
        }
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                        ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
    // Called for table pages as well, since it also receives the window; the data pointers are
    // replaced further down.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_SHARED;
    // The block is a logical one, and there is no upper limit: with the table start at 1020, page
    // 0 of every requested block from 1020 on carries the table.
    if (blk < m_dwBBTStartBlock || page != 0)
        return;
    ose::dbgprintf("\n Location of BBT is Block# %d; page %d\n", int(blk), int(page));
    mode = DATA_MODE_PER_DUT;
    // The pages are passed on as BuildTablePage left them, without being rebuilt for the request.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = m_pbBBTPage[s];
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) {
    DATA_MODE_E mode = DATA_MODE_SHARED;
    u8* data[4] = {};
    // Names the base class explicitly to get round the override above, so page 0 of a table block
    // yields the image's data here and not the generated table.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    dest = data[0];
}

void BBMgr_NFC_GMPF_LinBBT::BuildTablePage(int s) {
    u8* page = m_pbBBTPage[s];
    // Clears away an earlier table, as the entries below can only clear bits.
    std::memset(page, 0xFF, m_page_sz_words * m_dev_word_size);
    if (m_dev_word_size == 1)
        std::memcpy(page + kEntryBytes, kSignature8, sizeof kSignature8);
    else if (m_dev_word_size == 2)
        std::memcpy(page + kEntryBytes, kSignature16, sizeof kSignature16);
    else
        ose::dbgprintf("Not Supportted !!! \n");
    const u32 listed = ListedBadBlocks(s);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[s][e].blk_num;
        // The entries fill bytes 0-511: a block past them has none.
        if (b >= m_dev_blocks || b / 4 >= kEntryBytes)
            continue;
        // Block 9 lies in byte 2, slot 1: the mask 0x0C turns 0xFF into 0xF3.
        page[b / 4] &= u8(~(3u << (2 * (b % 4))));
    }
    // Has to come last, because the parity covers the signature as well as the entries.
    ComputeNFC_ECC_IMX25(page, page + kParityAt, 0);
    ose::dbgprintf("\n ECC for Socket# %d: ", HostSocket(s));
    for (u32 k = 0; k < kParityBytes; ++k)
        ose::dbgprintf("%02X ", page[kParityAt + k]);
}

int BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    ose::dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    const int result = BadBlockMgr::BadBlocksReadNotify();
    // A non-zero result from the base class ends the work here, with neither tables built nor
    // partitions mapped.
    if (result != 0)
        return result;
    ose::dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    int out = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // The raw count is used because it can exceed the permitted maximum, which is the case
        // being looked for.
        const u32 listed = m_blk_bad_listed[s];
        if (listed > m_blk_bad_max) {
            char line[100];
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(listed), HostSocket(s), int(m_blk_bad_max));
            m_prog_api_p->EventLogPost(line);
            // A zero from MisCompare makes this method return 1, but the loop goes on, so the
            // remaining sockets still get their tables. The failed socket's page is not rebuilt.
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0, 1) == 0)
                out = 1;
            continue;
        }
        if (m_pbBBTPage[s])
            BuildTablePage(s);
    }
    ose::dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    // Runs once after the loop, even when a socket had too many bad blocks.
    MapBlocks();
    return out;
}

void BBMgr_NFC_GMPF_LinBBT::MapBlocks() {
    // The shared walk does the placing; this scheme contributes its rules and the message for a
    // partition that runs out of blocks.
    MapPartitions(*this, PartitionWalkRules{"Not enough blocks in partition %d on DUT%d \n", false, 0,
                                            ErrorSite{__LINE__, kFile}});
}
