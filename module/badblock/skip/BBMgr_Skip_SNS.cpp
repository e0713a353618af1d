/*
 * Places blocks as the base skip scheme does and rebuilds the BCH code of image pages that fall
 * inside configured partitions. Initialize must run first: it reads each partition's start and
 * size, turns them into block and page bounds in SnUpdateinfo, and allocates two page buffers.
 * PageDataGet then lets the base class fetch a page, tests it with InRange and against the blank
 * page, and points all sockets at a copy whose spare bytes SetSpareAreaValues has rewritten. Until
 * both buffers exist, pages pass through as fetched.
 */
#include "badblock/skip/BBMgr_Skip_SNS.h"

#include "badblock/BBSchemeList.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BBMgr_Skip_SNS";

} // namespace

BB_SCHEME_FILE(BBMgr_Skip_SNS_Register, "Skip SNS", 269, kFile, BBMgr_Skip_SNS::Construct)

BBMgr_Skip_SNS::BBMgr_Skip_SNS(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                               u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                               u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                               u32 bbMarkOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                 dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pSNPage(nullptr), m_pBlankPage(nullptr) {
    for (int n = 0; n < kPartitions; ++n) {
        m_dwSNSStart[n] = kOff;
        m_dwSNSSize[n] = 0;
        SnUpdateinfo[n] = SnRange{kOff, kOff, kOff, kOff};
    }
}

BBMgr_Skip_SNS::~BBMgr_Skip_SNS() {
    ose::dbgprintf("BBMgr_Skip: dtor\n");
    // Both buffers come from this API's Malloc in Initialize, so they go back through its Free;
    // either is still null if Initialize stopped early.
    if (m_pSNPage)
        m_prog_api_p->Free(m_pSNPage);
    if (m_pBlankPage)
        m_prog_api_p->Free(m_pBlankPage);
    m_pSNPage = m_pBlankPage = nullptr;
}

BadBlockMgr* BBMgr_Skip_SNS::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Skip_SNS>(p);
}

void BBMgr_Skip_SNS::Initialize() {
    BadBlockMgr::Initialize();
    // Every chunk, data and spare bytes, must lie inside the page buffer.
    if (m_mainarea_sz_bytes < kChunkData || Chunks() * kChunkBytes > PageBufferBytes()) {
        // Stopping here on a first call leaves the ranges off and both buffers null, so
        // PageDataGet hands out the image unchanged.
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page Size is not supported");
        return;
    }
    for (int n = 0; n < kPartitions; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "SNS Partition %d Start", n + 1);
        SFValueGetPrivate(name, &m_dwSNSStart[n], __LINE__, kFile);
        std::snprintf(name, sizeof name, "SNS Partition %d Size", n + 1);
        SFValueGetPrivate(name, &m_dwSNSSize[n], __LINE__, kFile);
    }
    // S and B count main-area units only, without spare. With 2048-unit pages and 64 pages a
    // block, B is 131072, so a start of 135168 gives block 1 and, from the remainder 4096, page 2.
    const u32 S = m_page_size;
    const u32 B = m_page_size * m_blk_sz_pages;
    for (int n = 0; n < kPartitions; ++n) {
        SnRange& r = SnUpdateinfo[n];
        const u32 start = m_dwSNSStart[n], size = m_dwSNSSize[n];
        if (start == kOff || size > S) {
            r = SnRange{kOff, kOff, kOff, kOff};
        } else {
            r.StartBlock = start / B;
            r.StartPage = (start - r.StartBlock * B) / S;
            r.EndBlock = r.StartBlock + size / B;
            r.EndPage = r.StartPage + (size - (size / B) * B) / S;
            // Carries an end page that runs past the block into the next one: with 64 pages a
            // block, end page 64 becomes page 0 of the following block.
            while (r.EndPage >= m_blk_sz_pages) {
                r.EndPage -= m_blk_sz_pages;
                ++r.EndBlock;
            }
        }
        ose::dbgprintf("SnUpdateinfo[%d].StartBlock = %X\n", n, r.StartBlock);
        ose::dbgprintf("SnUpdateinfo[%d].EndBlock = %X\n", n, r.EndBlock);
        ose::dbgprintf("SnUpdateinfo[%d].StartPage = %X\n", n, r.StartPage);
        ose::dbgprintf("SnUpdateinfo[%d].EndPage = %X\n", n, r.EndPage);
        // An off range must not enter the loop: its end is the largest u32, so b <= EndBlock would
        // hold for every b and the loop would not end.
        if (r.StartBlock != kOff)
            for (u32 b = r.StartBlock; b <= r.EndBlock; ++b)
                ose::dbgprintf("PROGRAM_SECTOR_OP = %x\n", b);
    }
    m_prog_api_p->SectorSelectCommit();
    const u32 bytes = PageBufferBytes();
    // A buffer kept from an earlier Initialize is reused. m_pBlankPage is not written after this
    // fill, which lets PageDataGet use it as the all-0xFF reference.
    for (u8** buf : {&m_pSNPage, &m_pBlankPage}) {
        if (*buf)
            continue;
        *buf = static_cast<u8*>(m_prog_api_p->Malloc(bytes));
        if (!*buf) {
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
            return;
        }
        std::memset(*buf, 0xFF, bytes);
    }
}

u32 BBMgr_Skip_SNS::NumBlocksProgGet() {
    return SkipWalkProgBlocks(*this);
}

u32 BBMgr_Skip_SNS::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

bool BBMgr_Skip_SNS::InRange(int n, u32 blk, u32 page) const {
    const SnRange& r = SnUpdateinfo[n];
    if (r.StartBlock == kOff || blk < r.StartBlock || blk > r.EndBlock)
        return false;
    // With one block both page bounds apply. Otherwise the start page limits only the first block
    // and the end page only the last: for block 1 page 63 to block 2 page 0, (1,63) and (2,0) are
    // inside, (1,62) and (2,1) are not.
    if (r.StartBlock == r.EndBlock)
        return page >= r.StartPage && page <= r.EndPage;
    if (blk == r.StartBlock)
        return page >= r.StartPage;
    if (blk == r.EndBlock)
        return page <= r.EndPage;
    return true;
}

void BBMgr_Skip_SNS::SetSpareAreaValues(u8* page) {
    for (u32 c = 0; c < Chunks(); ++c) {
        // Data and spare alternate in the buffer, so chunk 1 starts at byte 1056, not 1024, and
        // its parity at 1056 + 1024 + 9 = 2089. Bytes after the last chunk keep the image's
        // values.
        u8* chunk = page + c * kChunkBytes;
        // The fill discards the image's spare bytes and must come before the code is computed,
        // because spare bytes 0-8 are part of the message. Spare bytes 30 and 31 stay 0xFF.
        std::memset(chunk + kChunkData, 0xFF, kChunkBytes - kChunkData);
        // The message is the data and spare bytes 0-8; the parity goes to spare bytes 9-29.
        iGenBch(chunk, chunk + kChunkData + 9);
    }
}

void BBMgr_Skip_SNS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!data[0] || !m_pSNPage || !m_pBlankPage)
        return;
    const u32 bytes = PageBufferBytes();
    const u8* image = data[0];
    for (int n = 0; n < kPartitions; ++n) {
        if (!InRange(n, blk, page))
            continue;
        if (std::memcmp(image, m_pBlankPage, bytes) == 0) {
            if (SnUpdateinfo[n].StartBlock == SnUpdateinfo[n].EndBlock)
                ose::dbgprintf("SN Data is blank : block = %d, page = %d\n", blk, page);
            return;
        }
        ose::dbgprintf("update ECC : block = %d, page = %d\n", blk, page);
        // The fetched page may already be m_pSNPage, and memcpy must not be given overlapping
        // buffers.
        if (image != m_pSNPage)
            std::memcpy(m_pSNPage, image, bytes);
        SetSpareAreaValues(m_pSNPage);
        // Socket 0's page replaces that of every socket. The buffer is reused, so its content
        // lasts only until the next page in a range is fetched.
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            data[i] = m_pSNPage;
        mode = DATA_MODE_SHARED;
    }
}
