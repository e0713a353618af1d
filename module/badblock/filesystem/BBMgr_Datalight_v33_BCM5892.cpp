/*
 * Extends the plain 3.3 scheme with spare bytes for the BCM5892 in the header pages. Placement and
 * map generation are inherited unchanged. Initialize first makes sure a spare layout exists for
 * the page size, then stores the offset of the sector codes, and PageDataGet uses both when it
 * completes a header page.
 */
#include "BBMgr_Datalight_v33_BCM5892.h"

#include "Bcm5892Spare.h"
#include "EccStoreFrom.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {

const char kFile[] = "..\\BBMgr_Datalight_v33_BCM5892";

} // namespace

BB_SCHEME_FILE(BBMgr_Datalight_v33_BCM5892_Register, "FlashFX Pro 3.3 with BCM5892", 208, kFile,
               BBMgrDatalight_v33_BCM5892::Construct)

BBMgrDatalight_v33_BCM5892::BBMgrDatalight_v33_BCM5892(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                       u32 maxBad, u32 mainWords, u32 spareWords,
                                                       FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                       u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                       u32 devMaxDataSize, u32 bbMarkOffset)
    : BBMgrDatalight_v33(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                         dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    ose::dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
}

BBMgrDatalight_v33_BCM5892::~BBMgrDatalight_v33_BCM5892() {
    ose::dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n");
}

BadBlockMgr* BBMgrDatalight_v33_BCM5892::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v33_BCM5892>(p);
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
    ose::dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    // Refused here rather than at the first header page, after the image blocks below it
    // were programmed.
    const Bcm5892Spare::Layout* layout = Bcm5892Spare::LayoutFor(m_mainarea_sz_bytes);
    if (!layout) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Page size note supported yet!\n");
        return;
    }
    // Comes after the layout test, so an unsupported page size leaves the reserve and the map
    // object untouched.
    BBMgrDatalight_v33::Initialize();
    // Kept in 16 bits. The layout's own default is handed over along with the manager.
    m_ECCStoreFrom_Byte = u16(EccStoreFrom(*this, layout->defaultEccAt));
    char line[96];
    // The longest line has 58 characters, as a 16-bit offset prints at most five digits, so the
    // buffer holds it with its terminator.
    std::snprintf(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n",
                  int(m_ECCStoreFrom_Byte));
    m_prog_api_p->EventLogPost(line);
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& window) {
    // The base class supplies the page first; the spare bytes are then added to the buffers it
    // leaves in data.
    BBMgrDatalight_v33::PageDataGet(blk, page, mode, data, window);
    const Bcm5892Spare::Layout* layout = Bcm5892Spare::LayoutFor(m_mainarea_sz_bytes);
    // Pages outside the header pages go out just as the base class delivered them.
    if (!layout || !m_bbm.IsHeaderPage(*this, blk, page))
        return;
    // Each socket is written separately, because its map, and with it any code computed over the
    // page, can differ from the others.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        Bcm5892Spare::Write(*this, *layout, data[s], m_ECCStoreFrom_Byte, Bcm5892Spare::TAG_ECC_COMPUTED);
}
