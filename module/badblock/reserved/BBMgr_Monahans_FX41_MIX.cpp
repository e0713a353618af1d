/*
 * Runs one device under two schemes that share its block numbers. Initialize reads A and R, builds
 * both parts and starts them, Monahans first; translation, page data and bad-block reports then
 * rely on both pointers being set. The Monahans scheme is given composite block numbers unchanged,
 * the FlashFX scheme the same numbers less A, and its translated results are shifted back up by A.
 * The FlashFX block count also fixes where the two map blocks lie, so MapBlock() and the
 * programmed range follow that scheme.
 */
#include "BBMgr_Monahans_FX41_MIX.h"

#include "MonahansPool.h"
#include "badblock/BBSchemeList.h"
#include "badblock/filesystem/FlashFx30Map.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SubScheme.h"
#include "platform/ose.h"

#include <algorithm>
#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_Monahans_FX41_MIX";
// Registry ids of the two parts, which BuildSubSchemes hands to the two-argument Construct.
constexpr int kMonahansScheme = 108;
constexpr int kFlashFxScheme = 210;
// The default pool is one block smaller than the front: five replacements for the front blocks
// other than block 0, which holds the table.
constexpr u32 kDefaultMonahansBlocks = 6;
constexpr u32 kMsg = 160;
const char kMonahansBlocks[] = "MONFX41_MIX: Monahans blocks";
const char kNextReserved[] = "MON: Next Block of Reserved Area";
} // namespace

BB_SCHEME_FILE(BBMgr_Monahans_FX41_MIX_Register, "Monahans_FX41_MIX", 236, kFile,
               BBMgr_Monahans_FX41_MIX::Construct)

BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad,
                                                 u32 mainWords, u32 spareWords, FlashProgAPI* api,
                                                 u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                                                 u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                                 u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
      m_pMonahansBBM(nullptr), m_pFX41BBM(nullptr), m_dwMonahansBlks(kDefaultMonahansBlocks),
      m_dwReservedBlks(kDefaultMonahansBlocks - 1) {}

// Both parts belong to this object and are released with it.
BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
    ose::dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
    SubScheme::Release(m_pMonahansBBM);
    SubScheme::Release(m_pFX41BBM);
}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Monahans_FX41_MIX>(p);
}

// BuildSubSchemes keeps the result in a member, and Initialize refuses to go on while that member
// is null.
BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
    return SubScheme::Build(params, id, ErrorSite{__LINE__, kFile});
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    ose::dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n",
                   int(m_dev_word_size));
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    if (m_mainarea_sz_bytes != 2048)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Only 2048 page devices supportted by this BBM now");
    // A and R must be known before the parts are built, because they set the size of the FlashFX
    // area.
    ReadDivision();
    BuildSubSchemes();

    if (!m_pMonahansBBM)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Monahans not contructed");
    m_pMonahansBBM->Initialize();
    m_pMonahansBBM->NewImageDataNotify();
    if (!m_pFX41BBM)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "FX41 not contructed");
    m_pFX41BBM->Initialize();
    m_pFX41BBM->NewImageDataNotify();

    // MapBlock() asks the FlashFX scheme for its block count, so the map blocks are selected only
    // after that scheme has been initialized and given the image.
    api->SectorSelectSet(SELECT_MAP_PROGRAM, MapBlock(), true);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, MapBlock() + 1, true);
    api->SectorSelectCommit();
}

void BBMgr_Monahans_FX41_MIX::ReadDivision() {
    FlashProgAPI* api = m_prog_api_p;
    m_dwMonahansBlks = kDefaultMonahansBlocks;
    api->SFValueGet(kMonahansBlocks, &m_dwMonahansBlks);
    // R follows the A just read unless its own setting is present: A = 10 alone gives R = 9.
    m_dwReservedBlks = m_dwMonahansBlks - 1;
    api->SFValueGet("MON: Number of Reserved blocks", &m_dwReservedBlks);
    char line[kMsg];
    std::snprintf(
        line, sizeof line,
        "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
        "BB(at the end of the chip)\n",
        int(m_dwMonahansBlks), int(m_dwReservedBlks));
    api->EventLogPost(line);
    // The FlashFX scheme gets D - R - A blocks and I - R - A image blocks: they must not
    // wrap. With A = 0 its block 0 would be the block of the Monahans table page.
    const u64 front = u64(m_dwMonahansBlks) + m_dwReservedBlks;
    // The 64-bit sum keeps large settings from wrapping to a small total. The comparison is strict
    // so that the FlashFX scheme keeps at least one block: D = 1024 with A = 6 and R = 5 gives
    // front = 11 and leaves 1013.
    if (m_dwMonahansBlks == 0 || front >= m_dev_blocks || front >= m_img_blocks)
        return MonahansPool::OverRange(*this, kMonahansBlocks, ErrorSite{__LINE__, kFile});
    // The Monahans scheme would take the replacements of the front blocks from the
    // FlashFX area below an X other than the device's end.
    u32 next = m_dev_blocks;
    if (api->SFValueGet(kNextReserved, &next) && next != m_dev_blocks)
        MonahansPool::OverRange(*this, kNextReserved, ErrorSite{__LINE__, kFile});
}

// A part is built only while its pointer is null, so a repeated Initialize reuses it. The Monahans
// scheme gets the parameters of the whole device, since its blocks lie at both ends. The FlashFX
// scheme sees a shorter device: D = 1024, R = 5 and A = 6 give it 1013 blocks.
void BBMgr_Monahans_FX41_MIX::BuildSubSchemes() {
    BB_SCHEME_PARAMS own = SubScheme::OwnParams(*this);
    if (!m_pMonahansBBM)
        m_pMonahansBBM = Construct(&own, kMonahansScheme);
    if (!m_pFX41BBM) {
        BB_SCHEME_PARAMS area = own;
        area.dev_blocks = m_dev_blocks - m_dwReservedBlks - m_dwMonahansBlks;
        area.img_blocks = m_img_blocks - m_dwReservedBlks - m_dwMonahansBlks;
        m_pFX41BBM = Construct(&area, kFlashFxScheme);
    }
}

// The FlashFX count ends with the two map blocks, hence the 2 taken off: a count of 900 with A = 6
// gives 904, and the maps are composite blocks 904 and 905. The FlashFX part must exist.
u32 BBMgr_Monahans_FX41_MIX::MapBlock() const {
    return m_pFX41BBM->NumBlocksProgGet() + m_dwMonahansBlks - 2;
}

u32 BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    // Until the FlashFX part is built the device size stands in for the area, and the image can
    // still lower the result.
    const u32 area = m_pFX41BBM ? m_pFX41BBM->NumBlocksProgGet() + m_dwMonahansBlks : m_dev_blocks;
    return std::min({area, m_dev_blocks, m_img_blocks});
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = blk;
    const u32 a = m_dwMonahansBlks;
    if (blk < a)
        return m_pMonahansBBM->BlockNumTranslate(blk, phys);
    // Pool blocks serve as replacements and are not addressed directly: with D = 1024 and R = 5
    // the refusal begins at block 1019. phys still holds the untranslated number then.
    if (blk >= PoolStart())
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "BlockNumTranslate() blk over range!");
    // With A = 6, composite block 10 is FlashFX block 4, and a translated 4 comes back as 10.
    m_pFX41BBM->BlockNumTranslate(blk - a, phys);
    // A block the FlashFX scheme left unmapped stays so: shifted it would land in the
    // Monahans area.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (phys[s] != FlashFx30Map::kUnmapped)
            phys[s] += a;
    if (blk >= MapBlock())
        ose::dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(blk), int(phys[0]));
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                          ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    // Image pages of both areas, and the pages of a map block after page 0, come from the Monahans
    // scheme under their composite number. Only page 0 of a map block is asked of the FlashFX
    // scheme.
    if (blk < MapBlock() || page != 0)
        return m_pMonahansBBM->PageDataGet(blk, page, mode, data, window);
    if (blk >= PoolStart())
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "PageDataGet() block_num over range!");
    m_pFX41BBM->PageDataGet(blk - m_dwMonahansBlks, 0, mode, data, window);
    // Marking comes last because it works on the pages the FlashFX scheme has just supplied.
    FlashFx30Map::MarkMapPages(data, m_mainarea_sz_bytes);
}

// A nonzero result from the base ends the call before either part hears of the block. With A = 6,
// block 10 reaches the FlashFX scheme as 4; front and pool blocks go to the Monahans scheme alone.
int BBMgr_Monahans_FX41_MIX::ReportBadBlock(u16 socketMask, u32 blk) {
    int result = BadBlockMgr::ReportBadBlock(socketMask, blk);
    if (result != 0)
        return result;
    // The Monahans scheme lists every bad block of the device; the FlashFX scheme those
    // of its area, in its own numbers.
    result = m_pMonahansBBM->ReportBadBlock(socketMask, blk);
    if (blk >= m_dwMonahansBlks && blk < PoolStart())
        result = m_pFX41BBM->ReportBadBlock(socketMask, blk - m_dwMonahansBlks);
    return result;
}

// The null tests let this run before Initialize has built the parts; BadBlocksReadNotify has none
// and needs both.
void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_pMonahansBBM)
        m_pMonahansBBM->NewDevicesNotify();
    if (m_pFX41BBM)
        m_pFX41BBM->NewDevicesNotify();
}

// The first nonzero result ends the chain, so a part is notified only after everything before it
// returned 0.
int BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0)
        result = m_pMonahansBBM->BadBlocksReadNotify();
    if (result == 0)
        result = m_pFX41BBM->BadBlocksReadNotify();
    return result;
}
