/*
 * Connects the host's scheme callbacks to one FlashFx33Map, m_bbm, and adds BCM5892 spare bytes to
 * the header pages it supplies. Initialize sizes the reserve and settles where the sector codes
 * start. BadBlocksReadNotify then has m_bbm place its blocks and generate the map data, and
 * PageDataGet serves pages from that state. The steps depend on this order, because the page path
 * uses both the stored code offset and the generated map.
 */
#include "BBMgr_Datalight_FlashFX_Tera.h"

#include "Bcm5892Spare.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {

const char kFile[] = "..\\BBMgr_Datalight_FlashFX_Tera";
// The first value is the reserve's share in 1024ths: by that rule 4096 device blocks give 80.
constexpr FlashFx33Layout kLayout{20, 1, true, kFile};

} // namespace

BB_SCHEME_FILE(BBMgr_Datalight_FlashFX_Tera_Register, "Datalight FlashFX Tera", 263, kFile,
               BBMgr_Datalight_FlashFX_Tera::Construct)

BBMgr_Datalight_FlashFX_Tera::BBMgr_Datalight_FlashFX_Tera(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                           u32 maxBad, u32 mainWords, u32 spareWords,
                                                           FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                           u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_bbm(kLayout, devBlocks) {}

BBMgr_Datalight_FlashFX_Tera::~BBMgr_Datalight_FlashFX_Tera() {
    ose::dbgprintf("BBMgr_Datalight_FlashFX_Tera: dtor\n");
    m_bbm.Release();
}

BadBlockMgr* BBMgr_Datalight_FlashFX_Tera::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Datalight_FlashFX_Tera>(p);
}

void BBMgr_Datalight_FlashFX_Tera::Initialize() {
    // Refused here rather than at the first header page, after the image blocks below it
    // were programmed.
    const Bcm5892Spare::Layout* layout = Bcm5892Spare::LayoutFor(m_mainarea_sz_bytes);
    if (!layout) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_NO_MEMORY_E, __LINE__, kFile, nullptr);
        return;
    }
    m_bbm.SizeReserve(*this);
    m_bbm.ReadSerial(*this);
    // The layout's default only seeds the variable. A missing setting is refused below, so the
    // default never stands in for it.
    u32 value = layout->defaultEccAt;
    if (!m_prog_api_p->SFValueGet("ECC store from", &value)) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_NO_MEMORY_E, __LINE__, kFile,
                                     "<<ECC store from>> missed, check Database !!!");
        return;
    }
    // The sector codes must lie inside the spare area.
    if (u64(value) + 3 * u64(m_mainarea_sz_bytes / 512) > m_spare_sz_bytes) {
        // With 2048 main and 64 spare bytes there are 4 sectors of 3 code bytes, 12 in all: a
        // start of 52 just fits, 53 is refused. The sum is 64-bit, so a huge setting cannot wrap
        // round to a small one.
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                     "Invalid setting for \"ECC store from\"");
        return;
    }
    // Stored only after the range check, since PageDataGet uses it without checking again.
    m_ECCStoreFrom_Byte = value;
    ose::dbgprintf("m_ECCStoreFrom_Byte = %x\n", unsigned(m_ECCStoreFrom_Byte));
    m_bbm.PostSerial();
    BadBlockMgr::Initialize();
    m_bbm.SetUp(*this);
}

void BBMgr_Datalight_FlashFX_Tera::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                               ImagePageInfo& window) {
    // Must run before the spare bytes are written, which go into the buffers that data refers to
    // afterwards.
    m_bbm.PageData(*this, blk, page, mode, data, window);
    const Bcm5892Spare::Layout* layout = Bcm5892Spare::LayoutFor(m_mainarea_sz_bytes);
    if (!layout || !m_bbm.IsHeaderPage(*this, blk, page))
        return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        Bcm5892Spare::Write(*this, *layout, data[s], m_ECCStoreFrom_Byte, Bcm5892Spare::TAG_ECC_FIXED);
}

// A non-zero base result is passed on unchanged, while any non-zero result of Place becomes 1. In
// both cases no map is generated.
int BBMgr_Datalight_FlashFX_Tera::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0)
        return base;
    return m_bbm.Place(*this) != 0 ? 1 : BMPBufferGenerate();
}

int BBMgr_Datalight_FlashFX_Tera::BMPBufferGenerate() {
    m_bbm.Generate(*this);
    return 0;
}
