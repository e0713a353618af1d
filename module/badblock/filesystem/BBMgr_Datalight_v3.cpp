/*
 * Builds, for each socket, a block map that sends bad user blocks to good reserve blocks, and
 * renders it into two map page copies. Initialize fixes the reserve and allocates the buffers, and
 * BadBlocksReadNotify starts the map building once the base class has accepted the bad-block
 * lists. BlockNumTranslate and PageDataGet then answer from the results. The shared state is m_rba
 * for the reserve, m_pages for the rendered pages and m_dwMapPhyBlk for the place of the map pair
 * on each socket.
 */
#include "BBMgr_Datalight_v3.h"

#include "FlashFx30Map.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Datalight_v3";
constexpr u32 kMinReserve = 3; // the map pair and one more

// The scratch map goes back to the host however the operation ends: an error report
// unwinds through here.
struct HostBlock {
    FlashProgAPI* api;
    u32* p;
    ~HostBlock() {
        if (p)
            api->Free(p);
    }
};

} // namespace

BB_SCHEME_FILE(BBMgr_Datalight_v3_Register, "Datalight FlashFX Pro 3.0", 76, kFile,
               BBMgrDatalight_v3::Construct)

BBMgrDatalight_v3::BBMgrDatalight_v3(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                     u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                     u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                     u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    ose::dbgprintf("BBMgrDatalight_v3: dtor\n");
    m_pages.Release();
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v3>(p);
}

void BBMgrDatalight_v3::Initialize() {
    const u32 reserve = FlashFx30Map::ReserveBlocks(m_dev_blocks);
    // The reserve size becomes the bad-block limit, and it is set before the base class
    // initialises. By the D * 24 / 1024 rule, 4096 device blocks give 96.
    m_blk_bad_max = reserve;
    BadBlockMgr::Initialize();
    for (u32& listed : m_blk_bad_listed)
        listed = 0;
    // Has to come before PostCapacity, which is given the map's logical block out of m_rba.
    m_rba.SetUp(*this, m_pages, reserve, kMinReserve, kFile);
    FlashFx30Map::AllocateDescriptor(*this, m_pwSpecialBBmark, {__LINE__, kFile});
    FlashFx30Map::PostCapacity(*this, m_rba.m_dwMapLogBlk);
}

// Needs m_dwMapPhyBlk as BMPBufferGenerate leaves it; until then the entry of every socket is 0.
void BBMgrDatalight_v3::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    m_rba.Translate(*this, m_dwMapPhyBlk, logBlk, phys);
}

// The page number plays no part: the word count depends on the block alone.
u32 BBMgrDatalight_v3::NumWordsProgPerPageGet(u32 blk, u32) {
    return m_rba.ProgWords(*this, blk);
}

u32 BBMgrDatalight_v3::NumWordsReadPerPageGet(u32, u32) {
    return FlashFx30Reserve::ReadWords(*this);
}

void BBMgrDatalight_v3::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    m_rba.PageData(*this, m_pages, blk, page, mode, data, window, {__LINE__, kFile});
}

int BBMgrDatalight_v3::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    return base != 0 ? base : BMPBufferGenerate();
}

// One scratch map serves all sockets in turn, so each socket's two pages must be rendered before
// the next socket overwrites it.
int BBMgrDatalight_v3::BMPBufferGenerate() {
    const u32 entries = FlashFx30Map::Entries(*this);
    const u32 reserve = m_rba.m_dwRBABlkAmount;
    const HostBlock scratch{m_prog_api_p,
                            static_cast<u32*>(m_prog_api_p->Malloc(entries * u32(sizeof(u32))))};
    u32* map = scratch.p;
    if (!map) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
        return 1;
    }
    // Shared by all sockets and both copies, as it holds only the reserve's geometry and nothing
    // read from a socket.
    const FlashFx30Map::Header header{m_rba.m_dwRBAStartNo, FlashFx30Map::BlockSizeCode(*this), u16(reserve)};
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 k = 0; k < entries; ++k)
            map[k] = FlashFx30Map::kFree;
        // A refusal sets the result but does not leave the loop, so the remaining sockets still
        // get their maps.
        if (!FlashFx30Map::CheckListed(*this, s, reserve, false))
            result = 1;
        const u32 upper = BlockMapGenerate(s, map, true);
        if (upper == FlashFx30Map::kUnmapped) {
            // No two neighbouring good blocks: the map copies have nowhere to go, so the
            // socket is failed rather than handed blocks that may be bad.
            m_dwMapPhyBlk[s] = FlashFx30Map::kUnmapped;
            // The message counts sockets from 1, so index 0 is reported as DUT1. The whole
            // operation is marked failed only if FailSocket returns false.
            if (!FlashFx30Map::FailSocket(*this, s, "No map block pair in the reserved area on DUT%d \n",
                                          u32(s + 1), 0))
                result = 1;
        } else {
            // The pair is known by its upper block, but copy 0 lies in the lower one: for the pair
            // 4094 and 4095, upper is 4095 and 4094 is stored.
            m_dwMapPhyBlk[s] = upper - 1;
        }
        // Also done for a socket without a pair, so its page buffers do not keep the map of an
        // earlier run.
        for (int copy = 0; copy < 2; ++copy)
            FlashFx30Map::WritePage(*this, header, map, copy, m_pages.m_pMapPage[s][copy], {__LINE__, kFile});
    }
    return result;
}

// Works in three passes over the same map: enter the bad reserve blocks, look for the map pair
// among the entries still free, then assign replacements. The order matters, because each pass
// relies on what the earlier ones entered in the map. The map must have room for Entries() values;
// whatever it held before is lost.
u32 BBMgrDatalight_v3::BlockMapGenerate(int s, u32* map, bool fromTop) {
    const u32 entries = FlashFx30Map::Entries(*this);
    for (u32 k = 0; k < entries; ++k)
        map[k] = FlashFx30Map::kFree;
    const u32 rbaStart = m_rba.m_dwRBAStartNo;
    FlashFx30Map::MarkReserveBad(*this, s, map, rbaStart);
    const u32 upper = FlashFx30Map::PairByFreeEntries(*this, map, m_rba.m_dwRBABlkAmount);
    const bool paired = upper != FlashFx30Map::kUnmapped;
    // The search starts at the last device block, or, with fromTop false, just below the pair: for
    // upper 4095 that is 4093, since 4094 belongs to the pair. Without a pair, upper is only the
    // kUnmapped marker and must not enter the subtraction, hence the test of paired.
    const u32 candidate = fromTop || !paired ? m_dev_blocks - 1 : upper - 2;
    if (!FlashFx30Map::ReplaceByFreeEntries(*this, s, map, candidate, rbaStart, {__LINE__, kFile}))
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "BlockMapGenerate found too many blocks!\n");
    return upper;
}
