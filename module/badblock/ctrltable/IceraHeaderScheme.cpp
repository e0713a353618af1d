/*
 * Lays out a device as header copies, boot code copies and up to five file-system partitions, with
 * bad blocks skipped separately in each area. Initialize reads the settings, derives how many bad
 * blocks each area tolerates and allocates the page buffers; BadBlocksReadNotify holds the
 * sockets' lists against those limits. PageDataGet builds page 0 (header) and page 1 (bad-block
 * bitmap) of the header blocks per socket. For reading tables back, BB_InitialHandleBBMark resets
 * the state, BB_TableQueryPage names the pages, BB_TableAnalyzeResult checks and merges them, and
 * BB_GetBadBlockInfo hands out the map. m_pEccPage serves as scratch for both building and
 * checking.
 */
#include "IceraHeaderScheme.h"

#include "ByteOrder.h"
#include "badblock/codes/BootTableCodes.h"
#include "badblock/shared/SkipWalk.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

namespace {

// ReadPartitions does not use entry 0: the first partition starts at m_dwImageFSStartBlock, which
// Initialize reads under that same name.
const char* const SPNAMEs_FILESYSTEMPRTs_START_BLK[IceraHeaderScheme::kMaxFsPartitions] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
const char* const SPNAMEs_FILESYSTEMPRTs_DATABLKs[IceraHeaderScheme::kMaxFsPartitions] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

constexpr u32 kFragmentBytes = 528;
// The last fragment stops short of its own code. On a 2112-byte page it starts at 1584, and 1584 +
// 520 is 2104, where that code is stored.
constexpr u32 kLastBch4Fragment = 520;
constexpr u32 kBootCopiesInHeader = 4;

} // namespace

IceraHeaderScheme::IceraHeaderScheme(const Variant& variant, u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                     u32 maxBad, u32 mainWords, u32 spareWords, FlashProgAPI* api,
                                     u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                     u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_dwNumHeaderCpy(4), m_dwMaxBBallowedWithinHeaderArea(0), m_dwBootCodeBlocks(1), m_dwBootCodeCopies(4),
      m_dwImageFSStartBlock(16), m_dwFSPartStart{}, m_dwFSPartBlocks{}, m_dwFSPartMaxBB{},
      m_dwBootAreaMaxBB(0), m_BadBlockInfo_p(nullptr),
      m_iLastTablePage(-1), m_pHeaderPage{}, m_pBitmapPage{}, m_pEccPage{}, m_dwRBAStartNo(0),
      m_dwRBABlkAmount(0), m_dwUBAStartNo(0), m_dwUserBlkAmount(0), m_variant(variant) {}

IceraHeaderScheme::~IceraHeaderScheme() {
    ose::dbgprintf("%s: dtor\n", m_variant.className);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u8** p : {&m_pHeaderPage[s], &m_pBitmapPage[s], &m_pEccPage[s]}) {
            if (*p)
                m_prog_api_p->Free(*p);
            *p = nullptr;
        }
    if (m_BadBlockInfo_p)
        m_prog_api_p->Free(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

// Callers return right after this, so nothing further is done with the refused settings.
void IceraHeaderScheme::Fail(u16 line, const char* msg) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, m_variant.file, msg);
}

// A partition that is not given carries ProgBlocks() as its start, which makes it unused here.
bool IceraHeaderScheme::Used(u32 k) const {
    return m_dwFSPartStart[k] < ProgBlocks() && m_dwFSPartBlocks[k] != 0;
}

u32 IceraHeaderScheme::NumBlocksProgGet() {
    return ProgBlocks();
}

// The top m_blk_bad_max blocks are the reserve for skipping: with 1024 blocks, a maximum of 20 and
// a full image the result is 1004.
u32 IceraHeaderScheme::ProgBlocks() const {
    const u32 area = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < area ? m_img_blocks : area;
}

// The start is compared before the subtraction, which would otherwise wrap for lower blocks.
// Blocks outside the used partitions give -1.
int IceraHeaderScheme::FindFSPartition(u32 blk) const {
    for (u32 k = 0; k < kMaxFsPartitions; ++k)
        if (Used(k) && blk >= m_dwFSPartStart[k] && blk - m_dwFSPartStart[k] < m_dwFSPartBlocks[k])
            return int(k);
    return -1;
}

void IceraHeaderScheme::ReadPartitions() {
    const u32 prog = NumBlocksProgGet();
    for (u32 k = 0; k < kMaxFsPartitions; ++k) {
        u32 start = m_dwImageFSStartBlock;
        if (k > 0) {
            u32 v = prog;
            const bool given = m_prog_api_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[k], &v);
            // A start counts only if it lies above the previous partition's and below prog.
            // Anything else stores prog, and since no later start can be both above and below
            // prog, the partitions after it are unused too.
            start = given && v > m_dwFSPartStart[k - 1] && v < prog ? v : prog;
        }
        m_dwFSPartStart[k] = start;
        u32 blocks = start < prog ? prog - start : 0;
        u32 v = 0;
        // The setting can only shorten a partition; without it the partition runs to prog.
        if (m_prog_api_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[k], &v) && v != 0 && v < blocks)
            blocks = v;
        m_dwFSPartBlocks[k] = blocks;
        m_dwFSPartMaxBB[k] = 0;
    }
    for (u32 k = 0; k < kMaxFsPartitions; ++k) {
        if (!Used(k))
            continue;
        // The limit for a partition with none behind it: the whole device's maximum.
        m_dwFSPartMaxBB[k] = m_blk_bad_max;
        for (u32 j = 0; j < kMaxFsPartitions; ++j) {
            if (!(m_dwFSPartStart[j] < prog && m_dwFSPartStart[j] > m_dwFSPartStart[k]))
                continue;
            // The gap up to the next partition is what this one may lose to bad blocks. Starts 16
            // and 500 with 400 data blocks leave 500 - 416 = 84. The signed type lets an overlap
            // show as a negative number; a partition left at its default length overlaps a
            // following one in this way.
            const s64 reserve = s64(m_dwFSPartStart[j]) - (s64(m_dwFSPartStart[k]) + m_dwFSPartBlocks[k]);
            if (reserve < 0) {
                ose::dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, "
                               "bb max = #%d\n",
                               int(k), int(m_dwFSPartStart[k]), int(m_dwFSPartBlocks[k]), int(reserve));
                ose::dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", int(j),
                               int(m_dwFSPartStart[j]));
                return Fail(__LINE__, "FS partition settings overlapped!");
            }
            m_dwFSPartMaxBB[k] = u32(reserve);
            // Used starts ascend, so the first higher one found is the direct neighbour and the
            // search ends.
            break;
        }
    }
}

void IceraHeaderScheme::Initialize() {
    ose::dbgprintf("%s::Initialize ()\n", m_variant.className);
    ose::dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
                   int(m_mainarea_sz_bytes), int(m_spare_sz_bytes), int(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    // One bitmap bit a block in the main area: a longer device would be written past it.
    if (u64(m_mainarea_sz_bytes) * 8 < m_dev_blocks)
        return Fail(__LINE__, "Device has more blocks than the bad block table holds.");

    // The defaults are set again on every call because the return values below are not looked at:
    // a setting that is not given has to find its default here, not a value from an earlier run.
    m_dwNumHeaderCpy = 4;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_prog_api_p->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    m_prog_api_p->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    m_prog_api_p->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    m_prog_api_p->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
    m_prog_api_p->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
    // At least two header copies must stay good; no header copies at all leave none.
    if (u64(m_dwMaxBBallowedWithinHeaderArea) + 1 >= m_dwNumHeaderCpy)
        return Fail(__LINE__, "Too many BB allowed in header area!");

    // Needs m_dwImageFSStartBlock, so it comes after the settings above; the deselection further
    // down needs its partitions.
    ReadPartitions();

    // Header copies plus boot copies: the defaults give 4 + 1 * 4 = 8, and with the file system at
    // 16 the boot area can lose 8 blocks. The 64-bit product keeps large settings from wrapping
    // past the check.
    const u64 bootEnd = u64(m_dwNumHeaderCpy) + u64(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < bootEnd)
        return Fail(__LINE__, "Filesystem start block error");
    m_dwBootAreaMaxBB = u32(m_dwImageFSStartBlock - bootEnd);

    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        for (u8** p : {&m_pHeaderPage[s], &m_pBitmapPage[s], &m_pEccPage[s]}) {
            // Buffers from an earlier call are kept, so a repeated Initialize does not leak them.
            if (*p)
                continue;
            *p = static_cast<u8*>(m_prog_api_p->Malloc(m_page_sz_bytes));
            if (!*p)
                return Fail(__LINE__, "Malloc is not successful.");
        }

    const u32 prog = NumBlocksProgGet();
    // The host's maps end with the device: a file-system start past it deselects the rest
    // of the device only.
    for (u32 b = u32(bootEnd); b < m_dwImageFSStartBlock && b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    // Blocks in the gaps between partitions are skip reserve and carry no image data.
    for (u32 b = m_dwImageFSStartBlock; b < prog; ++b)
        if (FindFSPartition(b) < 0)
            m_prog_api_p->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);

    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        m_blk_bad_listed[s] = 0;

    // The subtraction may wrap, and the 64-bit sum below catches it: 1024 blocks with a maximum of
    // 1100 give a start of 2^32 - 76, and start plus amount is then far above 1024. A reserve as
    // large as the device gives start 0 and is refused by the last of these checks.
    m_dwRBAStartNo = m_dev_blocks - m_blk_bad_max;
    m_dwRBABlkAmount = m_blk_bad_max;
    m_dwUBAStartNo = 0;
    m_dwUserBlkAmount = m_img_blocks - m_dwRBABlkAmount;
    if (m_img_blocks > m_dev_blocks)
        return Fail(__LINE__, "Image blks exceed device blks");
    if (m_dwUBAStartNo >= m_dev_blocks)
        return Fail(__LINE__, "UBA area exceeds device size.");
    if (u64(m_dwRBAStartNo) + m_dwRBABlkAmount > m_dev_blocks)
        return Fail(__LINE__, "RBA area exceeds device size.");
    if (m_dwRBAStartNo <= m_dwUBAStartNo && u64(m_dwUBAStartNo) <= u64(m_dwRBAStartNo) + m_dwRBABlkAmount)
        return Fail(__LINE__, "UBA start block is in RBA area.");
    // Comes after the checks, so refused settings return before the edits are committed.
    m_prog_api_p->SectorSelectCommit();

    if (!m_BadBlockInfo_p) {
        // One byte a block, with bit s set when socket s has the block listed as bad.
        m_BadBlockInfo_p = static_cast<u8*>(m_prog_api_p->Malloc(m_dev_blocks));
        if (!m_BadBlockInfo_p)
            return ExcErrorMsg(ALG_ERR_INTERNAL_E, __LINE__, m_variant.file,
                               "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }

    ose::dbgprintf("%s:\n", m_variant.className);
    ose::dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", int(m_dwNumHeaderCpy),
                   int(m_dwMaxBBallowedWithinHeaderArea));
    ose::dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
                   int(m_dwBootCodeBlocks), int(m_dwBootCodeCopies), int(m_dwImageFSStartBlock));
    for (u32 k = 0; k < kMaxFsPartitions; ++k)
        if (Used(k))
            ose::dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                           int(k), int(m_dwFSPartStart[k]), int(m_dwFSPartBlocks[k]),
                           int(m_dwFSPartMaxBB[k]));
}

void IceraHeaderScheme::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // Header copies stay at fixed blocks and are not skipped; PageDataGet withholds the data where
    // such a block is bad.
    if (logBlk < m_dwNumHeaderCpy) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            phys[s] = logBlk;
        return;
    }
    // Boot blocks are walked from the end of the header copies. With 4 copies and block 5 bad,
    // logical 5 goes to physical 6.
    if (logBlk < m_dwImageFSStartBlock)
        return BlockNumTranslate_Skip(logBlk, phys, m_dwNumHeaderCpy);
    const int k = FindFSPartition(logBlk);
    // Each partition is walked from its own start, so a bad block in one does not shift the next.
    BlockNumTranslate_Skip(logBlk, phys, k < 0 ? m_dwImageFSStartBlock : m_dwFSPartStart[k]);
}

u32 IceraHeaderScheme::CalculateChecksumI4(const u8* data, u32 len) {
    u32 sum = 0;
    for (u32 i = 0; i + 4 <= len; i += 4)
        sum += u32(data[i + 1]) * 65536u + u32(data[i]) * 256u + data[i + 2];
    // One fold can leave a new carry, hence the loop: 0x1FFFF folds to 0x10000 and then to 1.
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) | (sum >> 16);
    // The complement is taken over 32 bits, so the upper half of the result is 0xFFFF.
    return ~sum;
}

// Puts the code of fragment j at byte 16j + 8 of the spare area. The order matters: on a 2112-byte
// page fragments 0 to 2 end at 1584, while fragment 3 runs over the spare area and so covers the
// codes already stored there for the others.
void IceraHeaderScheme::WriteSpareCodes(u8* page) const {
    const u32 n = m_page_sz_bytes / kFragmentBytes;
    for (u32 j = 0; j < n; ++j) {
        u8* at = page + m_mainarea_sz_bytes + 16 * j + 8;
        if (!m_variant.bch4) {
            if (at + 2 > page + m_page_sz_bytes)
                break;
            // This code's own place lies inside the last fragment and has to hold zero while the
            // code is calculated; CodesMatch repeats the same condition.
            at[0] = at[1] = 0;
            StoreLE16(at, mphalnand_ECCCalculate(page + kFragmentBytes * j, kFragmentBytes));
            continue;
        }
        if (at + 8 > page + m_page_sz_bytes)
            break;
        // Seven parity bytes go into an eight-byte place; the eighth is set to 0.
        u8 parity[7];
        CalculateParity(page + kFragmentBytes * j, j + 1 < n ? kFragmentBytes : kLastBch4Fragment, parity);
        std::memcpy(at, parity, sizeof parity);
        at[7] = 0;
    }
}

// Takes the image's page and patches in what differs per socket and copy. For 16-bit devices the
// bytes are swapped before patching, and PageDataGet swaps them back once the codes are in.
void IceraHeaderScheme::BuildHeader(int socket, u32 h, const u8* image, u8* out) {
    std::memcpy(out, image, m_page_sz_bytes);
    if (m_dev_word_size == 2)
        BBMgr_SwapEndian(out, 0, nullptr, 16);
    StoreLE32(out + 16, m_dev_blocks);
    out[20] = u8(h);
    out[21] = out[22] = out[23] = 0;
    // Stores the physical first block of each boot copy. With 4 header copies, one block a copy
    // and block 5 bad, offsets 24, 28, 32 and 36 get 4, 6, 7 and 8.
    for (u32 c = 0; c < kBootCopiesInHeader; ++c)
        StoreLE32(out + 24 + 4 * c,
                  SkipWalkSocket(*this, socket, m_dwNumHeaderCpy + c * m_dwBootCodeBlocks, m_dwNumHeaderCpy));
    // The physical block that ends the fourth boot copy: logical 4 + 4 * 1 - 1 = 7, which is 8 in
    // the same example.
    if (m_variant.bch4)
        StoreLE32(out + 56, SkipWalkSocket(*this, socket,
                                           m_dwNumHeaderCpy + kBootCopiesInHeader * m_dwBootCodeBlocks - 1,
                                           m_dwNumHeaderCpy));
    // Covers bytes 4 to 59, including the fields patched above, so it has to be the last write.
    StoreLE32(out, CalculateChecksumI4(out + 4, 56));
}

// A set bit means bad: block 10 sets bit 2 of byte 1, giving 0x04. The spare area starts at 0xFF
// and receives its codes from WriteSpareCodes later.
void IceraHeaderScheme::BuildBitmap(int socket, u8* out) {
    std::memset(out, 0, m_mainarea_sz_bytes);
    std::memset(out + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    const u32 listed = ListedBadBlocks(socket);
    for (u32 e = 0; e < listed; ++e) {
        const u32 b = m_blk_bad_tbl[socket][e].blk_num;
        if (b / 8 < m_mainarea_sz_bytes)
            out[b / 8] = u8(out[b / 8] | (1u << (b % 8)));
    }
}

void IceraHeaderScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (blk >= m_dwNumHeaderCpy)
        return;
    // Saved before the loop, which replaces data[0] on its first pass while the other sockets
    // still need the image.
    u8* image = data[0];
    // The header is a patched image page and needs one; the bitmap is made from the bad-block list
    // alone.
    if ((page == 0 && image) || page == 1) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            u8* built = page == 0 ? m_pHeaderPage[s] : m_pBitmapPage[s];
            u8* ecc = m_pEccPage[s];
            if (page == 0)
                BuildHeader(s, blk, image, built);
            else
                BuildBitmap(s, built);
            std::memcpy(ecc, built, m_page_sz_bytes);
            // The codes are made on the unswapped bytes and then swapped together with the data;
            // CodesMatch undoes the swap before it checks.
            WriteSpareCodes(ecc);
            if (m_dev_word_size == 2)
                BBMgr_SwapEndian(ecc, 0, nullptr, 16);
            data[s] = ecc;
        }
    }
    // With none allowed, BadBlocksReadNotify reports any bad header block, so there is no copy to
    // withhold.
    if (m_dwMaxBBallowedWithinHeaderArea == 0)
        return;
    // Withholding the page from one socket needs a separate pointer for each, so the shared one is
    // spread first.
    if (mode == DATA_MODE_SHARED) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 1; s < MAX_SOCKET_NUM; ++s)
            data[s] = data[0];
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (IsListedBad(s, blk))
            data[s] = nullptr;
}

int IceraHeaderScheme::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    char line[160];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const int skt = int(SocketNumChange(u32(i) + 1));
        const u32 listed = ListedBadBlocks(i);
        // Logs the prepared line and flags this one socket; a return of 0 from MisCompare makes
        // the whole step fail.
        auto fail = [&]() {
            m_prog_api_p->EventLogPost(line);
            if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) == 0)
                result = 1;
        };
        if (m_blk_bad_listed[i] > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          int(m_blk_bad_listed[i]), skt, int(m_blk_bad_max));
            fail();
            continue;
        }
        // Once the step has failed, later sockets are checked for their total count only.
        if (result != 0)
            continue;
        u32 header = 0, boot = 0, inPart[kMaxFsPartitions] = {};
        for (u32 e = 0; e < listed; ++e) {
            const u32 b = m_blk_bad_tbl[i][e].blk_num;
            if (b < m_dwNumHeaderCpy)
                ++header;
            else if (b < m_dwImageFSStartBlock)
                ++boot;
            // The range takes in the reserve behind the data: start 16, 400 blocks and a reserve
            // of 84 cover blocks 16 to 499. A bad block there uses up reserve just as one among
            // the data does.
            for (u32 k = 0; k < kMaxFsPartitions; ++k)
                if (Used(k) && b >= m_dwFSPartStart[k] &&
                    u64(b - m_dwFSPartStart[k]) < u64(m_dwFSPartBlocks[k]) + m_dwFSPartMaxBB[k])
                    ++inPart[k];
        }
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(
                line, sizeof line,
                "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                int(header), skt, int(m_dwMaxBBallowedWithinHeaderArea));
            fail();
        } else if (boot > m_dwBootAreaMaxBB) {
            std::snprintf(
                line, sizeof line,
                "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB "
                "allowed\n",
                int(boot), skt, int(m_dwBootAreaMaxBB));
            fail();
        } else {
            for (u32 k = 0; k < kMaxFsPartitions; ++k) {
                if (!Used(k) || inPart[k] <= m_dwFSPartMaxBB[k])
                    continue;
                std::snprintf(
                    line, sizeof line,
                    "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB "
                    "allowed\n",
                    int(inPart[k]), int(k), skt, int(m_dwFSPartMaxBB[k]));
                fail();
                // Further partitions of this socket are reported as long as the step has not
                // failed.
                if (result != 0)
                    break;
            }
        }
    }
    return result;
}

int IceraHeaderScheme::BB_InitialHandleBBMark() {
    // Forgets earlier results, so BB_GetBadBlockInfo refuses until the tables have been read
    // again.
    m_iLastTablePage = -1;
    if (m_BadBlockInfo_p)
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// Page 1 of each header block is where PageDataGet puts the bitmap. Returning 0 marks an index
// past the last copy or past the device.
int IceraHeaderScheme::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || u32(i) >= m_dwNumHeaderCpy || u32(i) >= m_dev_blocks)
        return 0;
    blk = i;
    page = 1;
    return 1;
}

// Brings the page as read back into the byte order the codes were made in, then makes the codes
// again and compares.
bool IceraHeaderScheme::CodesMatch(int socket, int i, u16* slots, u8* spare) {
    u8* ecc = m_pEccPage[socket];
    std::memset(ecc, 0xFF, m_page_sz_bytes);
    BBTable_Flexmemcpy(ecc, reinterpret_cast<u8*>(slots), m_page_sz_words, 0);
    BBMgr_SwapEndian(ecc, 0, nullptr, 0);
    const u32 n = m_page_sz_bytes / kFragmentBytes;
    if (m_variant.bch4) {
        // WriteSpareCodes overwrites the stored codes in place, so the spare area is saved first.
        // Comparing all of it is sound because bytes that hold no code are left unchanged on both
        // sides.
        std::memcpy(spare, ecc + m_mainarea_sz_bytes, m_spare_sz_bytes);
        WriteSpareCodes(ecc);
        const bool same = std::memcmp(spare, ecc + m_mainarea_sz_bytes, m_spare_sz_bytes) == 0;
        if (!same)
            m_prog_api_p->EventLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
        return same;
    }
    for (u32 j = 0; j < n; ++j) {
        const u32 at = m_mainarea_sz_bytes + 16 * j + 8;
        if (at + 2 > m_page_sz_bytes)
            break;
        // Each code was made with only its own place zeroed, the earlier codes in place.
        const u16 stored = LoadLE16(ecc + at);
        ecc[at] = ecc[at + 1] = 0;
        const u16 real = mphalnand_ECCCalculate(ecc + kFragmentBytes * j, kFragmentBytes);
        // Put back before the next fragment, since the last fragment covers the codes of the
        // earlier ones.
        StoreLE16(ecc + at, stored);
        if (stored == real)
            continue;
        ose::dbgprintf("%s::BB_TableAnalyzeResult pageindex = #%d\n", m_variant.className, i);
        ose::dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n",
                       int(SocketNumChange(u32(socket) + 1)), unsigned(j), int(at - m_mainarea_sz_bytes),
                       int(at));
        ose::dbgprintf("ecc = 0x%X, realecc = 0x%X\n", unsigned(stored), unsigned(real));
        m_prog_api_p->EventLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
        return false;
    }
    return true;
}

// Adds to the map and never clears a bit, so a block counts as bad for a socket if any merged copy
// says so. Byte 1 with value 0x04 on socket 2 sets 0x04 in the entry of block 10.
void IceraHeaderScheme::MergeBitmap(int socket, u16* slots) {
    u8* page = m_pEccPage[socket];
    std::memset(page, 0xFF, m_page_sz_bytes);
    BBTable_Flexmemcpy(page, reinterpret_cast<u8*>(slots), m_page_sz_words, 0);
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    for (u32 t = 0; t < m_mainarea_sz_bytes && 8 * t < m_dev_blocks; ++t) {
        if (page[t] == 0)
            continue;
        for (u32 k = 0; k < 8 && 8 * t + k < m_dev_blocks; ++k)
            if (page[t] & (1u << k))
                m_BadBlockInfo_p[8 * t + k] = u8(m_BadBlockInfo_p[8 * t + k] | (1u << socket));
    }
}

int IceraHeaderScheme::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || u32(i) >= m_dwNumHeaderCpy || !data || !m_BadBlockInfo_p)
        return 0;
    // The 4-bit code's check keeps the spare as read while the codes are made again: one
    // scratch buffer for the page's sockets.
    u8* spare = nullptr;
    if (m_variant.bch4) {
        spare = static_cast<u8*>(m_prog_api_p->Malloc(m_spare_sz_bytes));
        if (!spare) {
            Fail(__LINE__, "Malloc is not successful.");
            return 0;
        }
    }
    const u16 active = ::ActiveDUTMaskGet();
    int result = 1;
    for (int s = 0; s < MAX_SOCKET_NUM && result; ++s) {
        // Sockets that are inactive or have no data or buffer are passed over and do not fail the
        // copy.
        if (!(active & (1u << s)) || !data[s] || !m_pEccPage[s])
            continue;
        // The codes are checked before merging, so a page that fails adds nothing to the map, and
        // the first failing socket ends the loop.
        if (CodesMatch(s, i, data[s], spare))
            MergeBitmap(s, data[s]);
        else
            result = 0;
    }
    // Reached after a mismatch as well, so the scratch buffer is freed either way.
    if (spare)
        m_prog_api_p->Free(spare);
    if (result)
        m_iLastTablePage = i;
    return result;
}

int IceraHeaderScheme::BB_GetBadBlockInfo(u8* map) {
    // The map is given out only when the copy accepted last is the final one: with 4 header copies
    // m_iLastTablePage has to be 3. After a reset it is -1, which gives 0 and is refused.
    if (!map || !m_BadBlockInfo_p || u32(m_iLastTablePage + 1) != m_dwNumHeaderCpy)
        return 0;
    std::memcpy(map, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
