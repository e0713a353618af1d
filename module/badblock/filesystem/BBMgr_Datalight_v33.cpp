/*
 * Connects the host's scheme callbacks to a FlashFx33Map, which does the block placement, the map
 * data and the page contents. Initialize prepares the reserve, BadBlocksReadNotify places the
 * blocks and generates the map from the bad-block lists, and PageDataGet hands pages out
 * afterwards. The class keeps no state of its own beside m_bbm, which derived schemes can reach
 * too.
 */
#include "BBMgr_Datalight_v33.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Datalight_v33";
// By the 24 / 1024 share, a device of 4096 blocks has a reserve of 96.
constexpr FlashFx33Layout kLayout{24, 2, false, kFile};

} // namespace

BB_SCHEME_FILE(BBMgr_Datalight_v33_Register, "Datalight FlashFX Pro 3.3", 206, kFile,
               BBMgrDatalight_v33::Construct)

BBMgrDatalight_v33::BBMgrDatalight_v33(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                       u32 mainWords, u32 spareWords, FlashProgAPI* api, u8 widthBits,
                                       u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_bbm(kLayout, devBlocks) {}

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
    ose::dbgprintf("BBMgrDatalight_v33: dtor\n");
    m_bbm.Release();
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v33>(p);
}

void BBMgrDatalight_v33::Initialize() {
    m_bbm.SizeReserve(*this);
    m_bbm.ReadSerial(*this);
    m_bbm.PostSerial();
    BadBlockMgr::Initialize();
    m_bbm.SetUp(*this);
}

void BBMgrDatalight_v33::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    m_bbm.PageData(*this, blk, page, mode, data, window);
}

int BBMgrDatalight_v33::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    // Generation follows only when Place returns 0, so no map is built from a failed placement.
    return m_bbm.Place(*this) != 0 ? 1 : BMPBufferGenerate();
}

int BBMgrDatalight_v33::BMPBufferGenerate() {
    // Generate's outcome is not examined, so from here on the step counts as successful; a failure
    // has to show up in Place.
    m_bbm.Generate(*this);
    return 0;
}
