/*
 * Two image partitions are placed by skipping bad blocks, and everything from m_dwFSStart up is
 * handed to the FlashFX reserve in m_rba. Initialize fixes the layout and paddings and allocates
 * one block map per socket. Once the bad blocks have been read, BadBlocksReadNotify checks them
 * against the paddings, fills the block maps and builds the two map pages of each socket.
 * BlockNumTranslate and PageDataGet then serve from those results, so they depend on that
 * notification having passed.
 */
#include "BBMgr_TI_XL_FFX3.h"

#include "FlashFx30Map.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_TI_XL_FFX3";
constexpr u32 kMinReserve = 2; // the map pair
constexpr u32 kMsg = 128;
const char kOrder[] = "Image 1 followed by 2 then File System";

} // namespace

BB_SCHEME_FILE(BBMgr_TI_XL_FFX3_Register, "TI X-Loader and FFX3.0", 141, kFile, BBMgr_TI_XL_FFX3::Construct)

BBMgr_TI_XL_FFX3::BBMgr_TI_XL_FFX3(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pszImage1Start("TI Parition: 1st Image Start Block"),
      m_pszImage2Start("TI Partition: 2nd Image Start Block"),
      m_pszFSStart("TI Partition: FS Image Start Block"),
      m_pszImage1Size("TI Partition: 1st Image Code Size (blocks)"),
      m_pszImage2Size("TI Partition: 2nd Image Code Size (blocks)") {}

BBMgr_TI_XL_FFX3::~BBMgr_TI_XL_FFX3() {
    ose::dbgprintf("BBMgr_TI_XL_FFX3: dtor\n");
    m_pages.Release();
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
}

BadBlockMgr* BBMgr_TI_XL_FFX3::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_TI_XL_FFX3>(p);
}

// The defaults are stored before the parameters are read. With them the paddings come to 53 - 0 -
// 52 = 1 block for image 1 and 165 - 53 - 56 = 56 blocks for image 2.
void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    m_dwImage1Start = 0;
    m_dwImage1Size = 52;
    m_dwImage2Start = 53;
    m_dwImage2Size = 56;
    m_dwFSStart = 165;
    api->SFValueGet(m_pszImage1Start, &m_dwImage1Start);
    api->SFValueGet(m_pszImage2Start, &m_dwImage2Start);
    api->SFValueGet(m_pszFSStart, &m_dwFSStart);
    api->SFValueGet(m_pszImage1Size, &m_dwImage1Size);
    api->SFValueGet(m_pszImage2Size, &m_dwImage2Size);
    char line[kMsg];
    std::snprintf(line, sizeof line, "1st ptn, start at blk #%d, total #%d blks\n", int(m_dwImage1Start),
                  int(m_dwImage1Size));
    api->EventLogPost(line);
    std::snprintf(line, sizeof line, "2nd ptn, start at blk #%d, total #%d blks\n", int(m_dwImage2Start),
                  int(m_dwImage2Size));
    api->EventLogPost(line);
    std::snprintf(line, sizeof line, "FFX ptn, start at blk #%d\n", int(m_dwFSStart));
    api->EventLogPost(line);
    // Has to precede the two subtractions below, which are unsigned and rely on the partition
    // order and sizes checked here.
    CheckPartitions();
    m_dwImage1Pad = m_dwImage2Start - m_dwImage1Start - m_dwImage1Size;
    m_dwImage2Pad = m_dwFSStart - m_dwImage2Start - m_dwImage2Size;

    BlockMap::Allocate(api, m_dwBlockMap, m_dev_blocks, {__LINE__, kFile});
    // Padding blocks carry no image data, so they are deselected for programming: with the
    // defaults block 52 here, and blocks 109 to 164 in the next loop.
    for (u32 b = m_dwImage1Start + m_dwImage1Size; b < m_dwImage2Start; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    for (u32 b = m_dwImage2Start + m_dwImage2Size; b < m_dwFSStart; ++b)
        api->SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
    for (u32& listed : m_blk_bad_listed)
        listed = 0;
    m_rba.SetUp(*this, m_pages, m_blk_bad_max, kMinReserve, kFile);
}

// An image larger than its partition would make its padding wrap; a FlashFX area that
// starts beyond the map copies' logical blocks (or the device) has no room.
void BBMgr_TI_XL_FFX3::CheckPartitions() {
    const u32 s1 = m_dwImage1Start, s2 = m_dwImage2Start, sf = m_dwFSStart;
    const bool order = s1 < s2 && s2 < sf;
    // The order test comes first so that neither difference can wrap. A size equal to the distance
    // is accepted and leaves a padding of 0, which tolerates no bad block.
    const bool fit = order && m_dwImage1Size <= s2 - s1 && m_dwImage2Size <= sf - s2;
    // The comparison with m_blk_bad_max guards the subtraction after it from wrapping. With 1024
    // image blocks and a maximum of 20, SF may be at most 1004.
    const bool areaFits =
        sf < m_dev_blocks && (m_img_blocks < m_blk_bad_max || sf <= m_img_blocks - m_blk_bad_max);
    if (!fit || !areaFits)
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, kOrder);
}

// Splits at SF: blocks from there up are resolved by the reserve with the socket's map block,
// lower ones by the table that MapBlocks filled.
void BBMgr_TI_XL_FFX3::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    if (logBlk >= m_dwFSStart)
        return m_rba.Translate(*this, m_dwMapPhyBlk, logBlk, phys);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32* map = m_dwBlockMap[s];
        if (!map) {
            phys[s] = BlockMap::kUnmapped;
            continue;
        }
        phys[s] = map[logBlk] != BlockMap::kUnmapped ? map[logBlk] : map[m_dwFSStart - 1];
    }
}

u32 BBMgr_TI_XL_FFX3::NumWordsProgPerPageGet(u32 blk, u32) {
    return m_rba.ProgWords(*this, blk);
}

u32 BBMgr_TI_XL_FFX3::NumWordsReadPerPageGet(u32, u32) {
    return FlashFx30Reserve::ReadWords(*this);
}

void BBMgr_TI_XL_FFX3::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    m_rba.PageData(*this, m_pages, blk, page, mode, data, window, {__LINE__, kFile});
}

// A nonzero result of the base class is passed on before any table is touched. Mapping waits until
// the padding of all sockets has been checked, so a refused job leaves the block maps and map
// pages as they were.
int BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    bool go = true;
    // CheckPadding stands left of the && on purpose: a socket is still checked and reported after
    // an earlier one has failed. Swapped, the short circuit would skip it.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        go = CheckPadding(s) && go;
    if (!go)
        return 1;
    MapBlocks();
    return BMPBufferGenerate();
}

// The first shortage found decides the result for the socket. When the host answers it with
// nonzero, FailSocket returns true, the later checks are skipped and the socket is mapped in spite
// of the shortage.
bool BBMgr_TI_XL_FFX3::CheckPadding(int s) {
    const u32 s1 = m_dwImage1Start, s2 = m_dwImage2Start, sf = m_dwFSStart;
    u32 before = 0, n1 = 0, n2 = 0;
    const BadBlkTable* list = m_blk_bad_tbl[s];
    for (u32 e = 0, n = ListedBadBlocks(s); e < n; ++e) {
        const u32 b = list[e].blk_num;
        before += b < s1;
        // Blocks below S1 are counted here too, but they have already ended the check through
        // `before` by the time n1 is compared. Block S2 counts for both images: with the default
        // padding of 1, bad blocks 10 and 53 together fail image 1.
        n1 += b <= s2;
        // Image 2's partition is S2 to SF - 1; counting S2 as well keeps a bad S2 from
        // pushing the image onto the FlashFX area.
        n2 += b >= s2 && b <= sf;
    }
    const u32 host = SocketNumChange(u32(s) + 1);
    // Blocks before image 1 are placed by skipping from block 0: a bad block there would
    // push them into image 1's partition.
    if (before > 0)
        return FlashFx30Map::FailSocket(*this, s,
                                        "There are too many bad blocks before Image 1 on the device need:%d "
                                        "blocks of padding on DUT%d \n",
                                        0, host);
    if (n1 > m_dwImage1Pad)
        return FlashFx30Map::FailSocket(
            *this, s,
            "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n",
            m_dwImage1Pad, host);
    if (n2 > m_dwImage2Pad)
        return FlashFx30Map::FailSocket(
            *this, s,
            "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n",
            m_dwImage2Pad, host);
    return true;
}

// Each partition is walked from its own first block, passing the bad blocks below it, so
// a bad block in one partition's padding never holds up the next.
void BBMgr_TI_XL_FFX3::MapBlocks() {
    const u32 s1 = m_dwImage1Start, s2 = m_dwImage2Start, sf = m_dwFSStart;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map)
            continue;
        // Padding entries belong to none of the three walks below and keep this 0; Initialize has
        // deselected those blocks for programming.
        for (u32 l = 0; l < sf; ++l)
            map[l] = 0;
        for (u32 l = 0; l < s1; ++l)
            map[l] = SkipWalkSocket(*this, s, l, 0);
        for (u32 l = s1; l < s1 + m_dwImage1Size; ++l)
            map[l] = SkipWalkSocket(*this, s, l, s1);
        // With S2 = 53 and block 60 bad, logical 60 goes to 61 and the last one, 108, to 109, the
        // first padding block.
        for (u32 l = s2; l < s2 + m_dwImage2Size; ++l)
            map[l] = SkipWalkSocket(*this, s, l, s2);
    }
}

// One host buffer serves all sockets in turn: it is refilled with kFree, worked on and written out
// to both pages before the next socket starts. The result is 1 when the buffer cannot be had or
// the host answers 0; a refusal does not stop the remaining sockets.
int BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    const u32 entries = FlashFx30Map::Entries(*this);
    const u32 rbaStart = m_rba.m_dwRBAStartNo, sf = m_dwFSStart;
    u32* map = static_cast<u32*>(ose::heap_alloc(entries * u32(sizeof(u32))));
    if (!map) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
        return 1;
    }
    // The header describes the FlashFX area alone: its size less a reserve of 3/128 of it.
    const u32 area = m_dev_blocks - sf;
    // Multiplying before dividing keeps the fraction: 1024 device blocks with SF = 165 give an
    // area of 859, a reserve of 2577 / 128 = 20 and a size of 839.
    const FlashFx30Map::Header header{area - area * 3 / 128, u16(m_page_size * m_blk_sz_pages),
                                      u16(area * 3 / 128)};
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 k = 0; k < entries; ++k)
            map[k] = FlashFx30Map::kFree;
        const u32 top = FlashFx30Map::PairFromTop(*this, s, map, entries);
        // The pair is top and top - 1, and both must lie in the reserve. With rbaStart at 1004 the
        // lowest usable top is 1005; the 0 returned for no pair also lands here.
        bool reserveShort = top < rbaStart + 1;
        if (reserveShort) {
            m_dwMapPhyBlk[s] = FlashFx30Map::kUnmapped;
            FlashFx30Map::UnmapReplacements(*this, s, sf, rbaStart);
        } else {
            // The lower block of the pair is kept as the socket's map block; replacements are then
            // taken from top - 2 down, so they cannot collide with the pair. Bad blocks below SF
            // are passed over, since the image partitions have already skipped them.
            m_dwMapPhyBlk[s] = top - 1;
            FlashFx30Map::MarkPair(*this, map, top);
            reserveShort = !FlashFx30Map::ReplaceByListWalk(*this, s, map, entries, top - 2, rbaStart, sf,
                                                            {sf, true}, {__LINE__, kFile});
        }
        // Runs even when the reserve has run short, because it posts the message and asks the
        // host. The pages are written whatever the answer.
        if (!FlashFx30Map::CheckListed(*this, s, m_rba.m_dwRBABlkAmount, reserveShort))
            result = 1;
        for (int copy = 0; copy < 2; ++copy)
            FlashFx30Map::WritePage(*this, header, map, copy, m_pages.m_pMapPage[s][copy], {__LINE__, kFile});
    }
    ose::heap_free(map);
    return result;
}
