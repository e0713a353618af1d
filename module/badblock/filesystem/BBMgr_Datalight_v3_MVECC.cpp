/*
 * Builds block maps and two map page copies per socket as the plain 3.0 scheme does, but finds
 * blocks by walking down from the top and adds a six-byte code for each 512-byte sector.
 * Initialize checks that the codes fit the spare area and sets up the reserve. BadBlocksReadNotify
 * leads to BMPBufferGenerate, which fills m_pages and m_dwMapPhyBlk, and translation and page
 * delivery read from these. A socket whose reserve runs short is reported, and the loop goes on to
 * the next.
 */
#include "BBMgr_Datalight_v3_MVECC.h"

#include "FlashFx30Map.h"
#include "badblock/BBSchemeList.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Datalight_v3_MVECC";
constexpr u32 kMinReserve = 2; // the map pair
// For a 2048-byte main area the codes take 4 * 6 = 24 bytes, spare bytes 40 to 63, which exactly
// fills a 64-byte spare area.
constexpr u32 kEccAt = 40, kEccBytes = 6, kSector = 512;

} // namespace

BB_SCHEME_FILE(BBMgr_Datalight_v3_MVECC_Register, "FlashFX Pro 3.0 with MarvelECC", 142, kFile,
               BBMgrDatalight_v3MVECC::Construct)

BBMgrDatalight_v3MVECC::BBMgrDatalight_v3MVECC(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                               u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                               u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                                               u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgrDatalight_v3MVECC::~BBMgrDatalight_v3MVECC() {
    ose::dbgprintf("BBMgrDatalight_v3MVECC: dtor\n");
    m_pages.Release();
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgrDatalight_v3MVECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v3MVECC>(p);
}

void BBMgrDatalight_v3MVECC::Initialize() {
    const u32 reserve = FlashFx30Map::ReserveBlocks(m_dev_blocks);
    // Set before the base class initialises, so the limit on bad blocks equals the number of
    // reserve blocks.
    m_blk_bad_max = reserve;
    BadBlockMgr::Initialize();
    for (u32& listed : m_blk_bad_listed)
        listed = 0;
    // The code of every sector must fit the spare area, or the target would read the
    // code of a page it never got.
    if (u64(m_spare_sz_bytes) < kEccAt + u64(kEccBytes) * (m_mainarea_sz_bytes / kSector))
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "Spare area too small for the map page ECC");
    // Reached only when the codes fit, which AddEcc relies on: it writes to the spare area without
    // a bounds check.
    m_rba.SetUp(*this, m_pages, reserve, kMinReserve, kFile);
    FlashFx30Map::AllocateDescriptor(*this, m_pwSpecialBBmark, {__LINE__, kFile});
    FlashFx30Map::PostCapacity(*this, m_rba.m_dwMapLogBlk);
}

void BBMgrDatalight_v3MVECC::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    // The map blocks differ per socket, so this gives useful answers only after BMPBufferGenerate
    // has filled m_dwMapPhyBlk.
    m_rba.Translate(*this, m_dwMapPhyBlk, logBlk, phys);
}

u32 BBMgrDatalight_v3MVECC::NumWordsProgPerPageGet(u32 blk, u32) {
    return m_rba.ProgWords(*this, blk);
}

u32 BBMgrDatalight_v3MVECC::NumWordsReadPerPageGet(u32, u32) {
    return FlashFx30Reserve::ReadWords(*this);
}

void BBMgrDatalight_v3MVECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                         ImagePageInfo& window) {
    m_rba.PageData(*this, m_pages, blk, page, mode, data, window, {__LINE__, kFile});
}

int BBMgrDatalight_v3MVECC::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    // A non-zero base result is returned as it is, and the maps are then left as they were.
    return base != 0 ? base : BMPBufferGenerate();
}

// For each socket: find the map pair, enter it in the map, replace the bad user blocks from below
// it, report any shortage, then render both pages. The scratch map is reset for every socket, so
// nothing carries over from one to the next.
int BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
    const u32 entries = FlashFx30Map::Entries(*this);
    const u32 rbaStart = m_rba.m_dwRBAStartNo;
    u32* map = static_cast<u32*>(ose::heap_alloc(entries * u32(sizeof(u32))));
    if (!map) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
        return 1;
    }
    const FlashFx30Map::Header header{rbaStart, FlashFx30Map::BlockSizeCode(*this),
                                      u16(m_rba.m_dwRBABlkAmount)};
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 k = 0; k < entries; ++k)
            map[k] = FlashFx30Map::kFree;
        const u32 top = FlashFx30Map::PairFromTop(*this, s, map, entries);
        // A pair walked out of the reserve, or a replacement that would leave it, would
        // put the driver's structures on user blocks: the socket fails instead.
        bool reserveShort = top < rbaStart + 1;
        // The pair is top - 1 and top, so both lie in the reserve only from rbaStart + 1 upwards.
        // With the reserve starting at 4000, a top of 4001 gives 4000 and 4001, while a top of
        // 4000 would put the lower block on user block 3999.
        if (reserveShort) {
            m_dwMapPhyBlk[s] = FlashFx30Map::kUnmapped;
            FlashFx30Map::UnmapReplacements(*this, s, 0, rbaStart);
        } else {
            m_dwMapPhyBlk[s] = top - 1;
            // Entered before the replacements are chosen. The walk then starts at top - 2, the
            // first block below the pair: for a top of 4095 that is 4093.
            FlashFx30Map::MarkPair(*this, map, top);
            // A false result means the replacements ran out. The pair found above stays recorded,
            // and the shortage is passed on to CheckListed.
            reserveShort = !FlashFx30Map::ReplaceByListWalk(*this, s, map, entries, top - 2, rbaStart, 0,
                                                            {0, false}, {__LINE__, kFile});
        }
        // Reached on both paths, so a missing pair and missing replacements are reported at one
        // place. Only a false answer turns the overall result to 1.
        if (!FlashFx30Map::CheckListed(*this, s, m_rba.m_dwRBABlkAmount, reserveShort))
            result = 1;
        for (int copy = 0; copy < 2; ++copy) {
            u8* page = m_pages.m_pMapPage[s][copy];
            FlashFx30Map::WritePage(*this, header, map, copy, page, {__LINE__, kFile});
            // Must follow WritePage, because the code is computed over the main bytes just
            // written. It is done per copy, since the copy number goes into the page.
            AddEcc(page);
        }
    }
    ose::heap_free(map);
    return result;
}

// Expects one buffer with the spare area directly behind the main area. Sector n is read at 512 *
// n and its code stored at spare byte 40 + 6 * n, so sector 3 has bytes 58 to 63.
void BBMgrDatalight_v3MVECC::AddEcc(u8* page) const {
    u8* spare = page + m_mainarea_sz_bytes;
    const bool wide = m_dev_word_size == 2;
    for (u32 n = 0; n < m_mainarea_sz_bytes / kSector; ++n) {
        u8 e[kEccBytes];
        ECC_Monahans_6BYTE(page + kSector * n, e, u8(m_dev_word_size));
        u8* at = spare + kEccAt + kEccBytes * n;
        // On a 16-bit bus the source order is 1, 0, 3, 2, 5, 4. The code length is even, so k ^ 1
        // stays inside the array.
        for (u32 k = 0; k < kEccBytes; ++k)
            at[k] = e[wide ? k ^ 1 : k]; // a 16-bit bus stores each byte pair exchanged
    }
}
