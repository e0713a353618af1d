/*
 * Combines the partition layout with reading the SG table back at power-up. Initialize checks the
 * geometry and takes the memory; the scan then asks BB_TableQueryPage for four pages, and
 * BB_TableAnalyzeResult parses a table page once the header before it was recognised.
 * BB_GetBadBlockInfo passes the gathered map on. BadBlocksReadNotify finally rebuilds the block
 * maps and the table pages to be programmed. m_dwTableBlock holds the block each socket's table
 * came from, with 0 for none.
 */
#include "SgV2Scheme.h"

#include "badblock/partition/PartitionSelection.h"
#include "core/LM_Phapi.h"

#include <cstdio>
#include <cstring>

namespace {
// The BCH step covers one byte a bus word and the table the first 1024-byte half.
constexpr u32 kMaxBlocks = 4096;
} // namespace

// The limit follows from two bits a block: 4096 blocks fill exactly 1024 bytes.
SgV2Scheme::SgV2Scheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                       u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                       u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset, u32 copyPages,
                       const char* file)
    : SgPartitionScheme(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                        dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                        SgTableLayout{64, true, SG_CODE_BCH18, copyPages, true, kMaxBlocks}, file) {}

SgV2Scheme::~SgV2Scheme() {
    if (m_pBadBlockMap)
        m_prog_api_p->Free(m_pBadBlockMap);
    m_pBadBlockMap = nullptr;
}

void SgV2Scheme::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_pBadBlockMap) {
        m_pBadBlockMap = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
        if (!m_pBadBlockMap)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        std::memset(m_pBadBlockMap, 0, m_dev_blocks);
    }
    // The table has to fit one page's main area: 4096 blocks need 1024 bytes.
    if (m_dev_blocks * 2 / 8 > m_mainarea_sz_bytes) {
        std::snprintf(m_szMsg, sizeof m_szMsg,
                      "Current only support BBT 1 page,Device block is %d, page main area size is %d\n",
                      int(m_dev_blocks), int(m_mainarea_sz_bytes));
        m_prog_api_p->EventLogPost(m_szMsg);
        return Refuse(ALG_ERR_CONFIG_E, __LINE__, m_szMsg);
    }
    // The partition arrays have to be filled before Table() is passed to the gap rule below.
    ReadPartitions(__LINE__);
    TakeMaps(__LINE__, "No engoht memory for m_dwBlockMap\n");
    PartitionSelection::ApplyGapRule(m_prog_api_p, Table(), m_dev_blocks, m_dwPad);
    SelectTableBlocks();
    // SelectTableBlocks leaves its two entries uncommitted, so the commit has to follow it.
    m_prog_api_p->SectorSelectCommit();
    TakeWorkSpace(__LINE__, "");
    std::memset(m_bBBT0HeaderFound, 0, sizeof m_bBBT0HeaderFound);
    std::memset(m_bBBT1HeaderFound, 0, sizeof m_bBBT1HeaderFound);
}

int SgV2Scheme::BB_InitialHandleBBMark() {
    m_iTablePageFound = -1;
    if (m_pBadBlockMap)
        std::memset(m_pBadBlockMap, 0, m_dev_blocks);
    std::memset(m_bBBT0HeaderFound, 0, sizeof m_bBBT0HeaderFound);
    std::memset(m_bBBT1HeaderFound, 0, sizeof m_bBBT1HeaderFound);
    return 1;
}

int SgV2Scheme::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || i >= 4)
        return 0;
    // Each header is asked for before its table. With 1024 blocks the order is block 1023 page 0,
    // 1023 page 1, 1022 page 0, 1022 page 1.
    blk = int(m_dev_blocks - 1 - u32(i) / 2);
    page = i % 2;
    return 1;
}

int SgV2Scheme::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || i >= 4 || !data || !m_pBadBlockMap)
        return 0;
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A socket that already has a table is skipped, so the second copy is used just where the
        // first gave none.
        if (!(active & (1u << s)) || !data[s] || m_dwTableBlock[s] != 0)
            continue;
        const u16* w = data[s];
        if (i % 2 == 0) {
            // Each slot carries one page byte in its low half, and these four are the signature
            // BuildHeader writes.
            const bool header = (w[0] & 0xFF) == 0x42 && (w[1] & 0xFF) == 0x42 && (w[2] & 0xFF) == 0x54 &&
                                (w[3] & 0xFF) == 0x00;
            if (header)
                (i == 0 ? m_bBBT0HeaderFound : m_bBBT1HeaderFound)[s] = 1;
        } else if ((i == 1 ? m_bBBT0HeaderFound : m_bBBT1HeaderFound)[s]) {
            ParseTable(s, w);
            // Index 1 gives the last block and index 3 the one below it. Recording the block also
            // ends the search for this socket.
            m_dwTableBlock[s] = m_dev_blocks - u32(i) / 2 - 1;
            m_iTablePageFound = i;
        }
    }
    return active ? 1 : 0;
}

void SgV2Scheme::ParseTable(int s, const u16* slots) {
    // Every 00 entry counts, the table blocks' own included: a table block that went bad
    // must stay out of the map after a re-power.
    for (u32 j = 0; j < m_mainarea_sz_bytes && 8 * j < 2 * m_dev_blocks; ++j) {
        const u32 v = slots[j] & 0xFF;
        if (v == 0xFF)
            continue;
        // This reverses BuildTable: byte 257 with value 0xCF has bits 4 and 5 clear, so k is 2 and
        // block 1030 gets this socket's bit. Bits of other sockets are kept by the OR.
        for (u32 k = 0; k < 4; ++k)
            if ((v & (3u << (2 * k))) == 0 && 4 * j + k < m_dev_blocks)
                m_pBadBlockMap[4 * j + k] = u8(m_pBadBlockMap[4 * j + k] | (1u << s));
    }
}

int SgV2Scheme::BB_GetBadBlockInfo(u8* map) {
    if (!map || !m_pBadBlockMap || m_iTablePageFound == -1)
        return 0;
    const u16 active = ::ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Some socket had a table, so an active one without any is failed. The map is still
        // delivered for the rest.
        if (!(active & (1u << s)) || m_dwTableBlock[s] != 0)
            continue;
        std::snprintf(m_szMixMsg, sizeof m_szMixMsg, "Fresh and Reprogram devices are mixed %x",
                      unsigned(m_iTablePageFound));
        m_prog_api_p->EventLogPost(m_szMixMsg);
        m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << s), 0x4242, 1);
    }
    std::memcpy(map, m_pBadBlockMap, m_dev_blocks);
    return 1;
}

void SgV2Scheme::NewDevicesNotify() {
    SgTableScheme::NewDevicesNotify();
    // A value left from the previous devices would make BB_TableAnalyzeResult skip the socket and
    // BB_GetBadBlockInfo count it as having a table.
    std::memset(m_dwTableBlock, 0, sizeof m_dwTableBlock);
}

int SgV2Scheme::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    // The overlap check compares entries of the maps rebuilt here, so this step has to come first.
    // A nonzero result from the base class leaves maps and pages as they were.
    MapPartitionsAndTables(__LINE__);
    CheckDataOverlap();
    BuildPages();
    return 0;
}
