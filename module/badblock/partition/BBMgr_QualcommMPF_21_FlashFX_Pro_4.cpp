/*
 * Splits the device at F, the Start of the last partition, and lets two registered schemes share
 * it. Initialize reads the split, builds both parts, sets up the partition scheme before the
 * FlashFX one and finally selects the two map blocks. Notifications go to both parts; calls about
 * one block go to its owner, with F taken off on the way in and added to the translated numbers on
 * the way out. The block calls use the parts directly, so Initialize has to come first.
 */
#include "BBMgr_QualcommMPF_21_FlashFX_Pro_4.h"

#include "BBMgr_QualcommMPF_21.h"
#include "badblock/BBSchemeList.h"
#include "badblock/filesystem/FlashFx30Map.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SubScheme.h"
#include "platform/ose.h"

#include <algorithm>
#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4";
// The id under which BBMgr_QualcommMPF_21 is registered. The static_casts to that class depend on
// it, so another id needs a scheme of the same class.
constexpr int kPartitionScheme = 115;
constexpr int kFlashFxScheme = 210;
constexpr u32 kMsg = 96;
} // namespace

BB_SCHEME_FILE(BBMgr_QualcommMPF_21_FlashFX_Pro_4_Register, "Qualcomm V2.1 FlashFXPro 4", 279, kFile,
               BBMgr_QualcommMPF_21_FX4::Construct)

BBMgr_QualcommMPF_21_FX4::BBMgr_QualcommMPF_21_FX4(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock,
                                                   u32 maxBad, u32 mainWords, u32 spareWords,
                                                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd,
                                                   u32 devMaxDataSize, u32 bbMarkOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                  dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset) {
    m_pQMPScheme = nullptr;
    m_pFXScheme = nullptr;
    m_pdwSelectionSave = nullptr;
}

BBMgr_QualcommMPF_21_FX4::~BBMgr_QualcommMPF_21_FX4() {
    ose::dbgprintf("BBMgr_QualcommMPF_21_FX4: dtor\n");
    SubScheme::Release(m_pQMPScheme);
    SubScheme::Release(m_pFXScheme);
    // Still set only when InitializeFlashFx was left before its own Free, for instance by an
    // exception.
    if (m_pdwSelectionSave)
        m_prog_api_p->Free(m_pdwSelectionSave);
    m_pdwSelectionSave = nullptr;
}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommMPF_21_FX4>(p);
}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params, int id) {
    return SubScheme::Build(params, id, ErrorSite{__LINE__, kFile});
}

void BBMgr_QualcommMPF_21_FX4::Initialize() {
    ose::dbgprintf("BBMgr_QualcommMPF_21_FX4::Initialize () m_dev_word_size = #%dByte\n",
                   int(m_dev_word_size));
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_prog_api_p;
    if (m_mainarea_sz_bytes != 2048)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                   "Only 2048 page devices supportted by this BBM now");
    // F must be known before the parts are built, since it sets the size of the FlashFX area.
    ReadDivision();
    char line[kMsg];
    std::snprintf(line, sizeof line, "m_FXstartBlock= #%d \n", int(m_FXstartBlock));
    api->EventLogPost(line);
    ose::dbgprintf("m_dev_blocks= %d\n", int(m_dev_blocks));
    BuildSubSchemes();

    if (!m_pQMPScheme)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "QualcommMPF V2.1 not contructed");
    // The partition scheme goes first: its Initialize fills the table that
    // CheckPartitionsAgainstArea reads and sets the program selection that InitializeFlashFx
    // saves.
    m_pQMPScheme->Initialize();
    m_pQMPScheme->NewImageDataNotify();
    CheckPartitionsAgainstArea();
    if (!m_pFXScheme)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "FX41 not contructed");
    InitializeFlashFx();

    // Image block F + B + j holds FlashFX block j; the composite's map blocks and what lies
    // beyond its count would take the volume's last B blocks.
    const u32 userBlocks = m_pFXScheme->NumBlocksProgGet() - 2;
    const PartitionTable table = static_cast<BBMgr_QualcommMPF_21*>(m_pQMPScheme)->Table();
    // Added in 64 bits so that a large Length cannot wrap below the limit. With a FlashFX count of
    // 512 and B = 2, userBlocks is 510: a Length of 508 passes and 509 is refused.
    if (m_dwDataOffsetBlks > 0 && u64(table.length[table.count - 1]) + m_dwDataOffsetBlks > userBlocks)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "FlashFX data overlap the map blocks.");

    // Done after InitializeFlashFx, which puts back the selection at the FlashFX scheme's own
    // numbers; here the same two blocks are selected under their composite numbers.
    api->SectorSelectSet(SELECT_MAP_PROGRAM, MapBlock(), true);
    api->SectorSelectSet(SELECT_MAP_PROGRAM, MapBlock() + 1, true);
    api->SectorSelectCommit();
}

void BBMgr_QualcommMPF_21_FX4::ReadDivision() {
    u32 partitions = 0;
    SFValueGetPrivate("QMP Max Partitions", &partitions, __LINE__, kFile);
    // No partitions would ask for the Start of partition -1.
    if (partitions == 0)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "Image Error: Number of Partitions set to 0.");
    char name[kMsg];
    // Partitions are numbered from 0, so with 4 of them the Start of partition 3 is read.
    std::snprintf(name, sizeof name, "QMP Partition %u Start", unsigned(partitions - 1));
    SFValueGetPrivate(name, &m_FXstartBlock, __LINE__, kFile);
    SFValueGetPrivate("QMP Data Offset", &m_dwDataOffset, __LINE__, kFile);
    const u32 blockWords = (m_page_size + m_spare_sz_words) * m_blk_sz_pages;
    // An offset that is not a whole number of blocks is rounded down here; the partition scheme
    // reads the same parameter in its Initialize and refuses it.
    m_dwDataOffsetBlks = blockWords ? m_dwDataOffset / blockWords : 0;
    // The FlashFX scheme's range is the device and the image less F blocks: a Start not
    // inside both would give it billions of blocks.
    if (m_FXstartBlock >= m_dev_blocks || m_FXstartBlock >= m_img_blocks) {
        // The fixed text takes 22 characters and the name at most 95, so with the terminator 118
        // of the 128 bytes are used.
        char msg[kMsg + 32];
        std::snprintf(msg, sizeof msg, "Invalid setting for \"%s\"", name);
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, msg);
    }
}

// Parts that already exist are kept, so a second Initialize does not build them again.
void BBMgr_QualcommMPF_21_FX4::BuildSubSchemes() {
    BB_SCHEME_PARAMS own = SubScheme::OwnParams(*this);
    if (!m_pQMPScheme)
        m_pQMPScheme = Construct(&own, kPartitionScheme);
    if (!m_pFXScheme) {
        BB_SCHEME_PARAMS area = own;
        // ReadDivision refuses an F at or beyond either count, which keeps both subtractions from
        // wrapping. A device of 2048 blocks with F = 1536 leaves an area of 512.
        area.dev_blocks = m_dev_blocks - m_FXstartBlock;
        area.img_blocks = m_img_blocks - m_FXstartBlock;
        m_pFXScheme = Construct(&area, kFlashFxScheme);
    }
}

// Every partition but the last lies below the FlashFX area: the partition scheme would
// place one reaching it in the blocks the FlashFX scheme owns.
void BBMgr_QualcommMPF_21_FX4::CheckPartitionsAgainstArea() {
    const PartitionTable table = static_cast<BBMgr_QualcommMPF_21*>(m_pQMPScheme)->Table();
    // Written as p + 1 < count so that the last partition is left out and a count of 0 gives no
    // pass. With F = 1536 an End of 1535 is accepted and 1536 refused.
    for (u32 p = 0; p + 1 < table.count; ++p)
        if (table.Used(p) && (table.start[p] >= m_FXstartBlock || table.end[p] >= m_FXstartBlock))
            return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                                "Partitions overlap or are out of order.");
}

void BBMgr_QualcommMPF_21_FX4::InitializeFlashFx() {
    FlashProgAPI* api = m_prog_api_p;
    const u32 blocks = m_dev_blocks - m_FXstartBlock;
    // Rounded up to whole words: 33 blocks need 2. Block 37 is kept in word 1, bit 5.
    const u32 words = (blocks + 31) / 32;
    if (!m_pdwSelectionSave)
        m_pdwSelectionSave = static_cast<u32*>(api->Malloc(words * u32(sizeof(u32))));
    if (!m_pdwSelectionSave)
        return api->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile, "Malloc is not successful.");
    for (u32 w = 0; w < words; ++w)
        m_pdwSelectionSave[w] = 0;
    // Saved under the unshifted numbers 0 to blocks - 1, because those are the numbers the FlashFX
    // scheme uses on the shared host map.
    for (u32 b = 0; b < blocks; ++b)
        if (api->SectorSelectGet(SELECT_MAP_PROGRAM, b))
            m_pdwSelectionSave[b / 32] |= 1u << (b % 32);
    m_pFXScheme->Initialize();
    m_pFXScheme->NewImageDataNotify();
    const u32 n = m_pFXScheme->NumBlocksProgGet();
    // Only the last two of the scheme's blocks are put back, 510 and 511 for a count of 512. The
    // test against blocks keeps the index inside the saved bits.
    for (u32 b = n - 2; b < n; ++b)
        if (b < blocks)
            api->SectorSelectSet(SELECT_MAP_PROGRAM, b, (m_pdwSelectionSave[b / 32] >> (b % 32)) & 1u);
    api->Free(m_pdwSelectionSave);
    m_pdwSelectionSave = nullptr;
}

// Needs the FlashFX scheme to exist. With its count at 512 and F = 1536 the map blocks are 2046
// and 2047.
u32 BBMgr_QualcommMPF_21_FX4::MapBlock() const {
    return m_pFXScheme->NumBlocksProgGet() + m_FXstartBlock - 2;
}

void BBMgr_QualcommMPF_21_FX4::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    // Tested because the parts exist only once Initialize has built them.
    if (m_pQMPScheme)
        m_pQMPScheme->NewDevicesNotify();
    if (m_pFXScheme)
        m_pFXScheme->NewDevicesNotify();
}

// The composite records the block first, then its owner does under its own numbering: with F =
// 1536, block 1540 is block 4 of the FlashFX scheme. A block beyond the device reaches neither
// part.
int BBMgr_QualcommMPF_21_FX4::ReportBadBlock(u16 socketMask, u32 blk) {
    int result = BadBlockMgr::ReportBadBlock(socketMask, blk);
    if (result != 0)
        return result;
    if (blk < m_FXstartBlock)
        return m_pQMPScheme->ReportBadBlock(socketMask, blk);
    if (blk < m_dev_blocks)
        return m_pFXScheme->ReportBadBlock(socketMask, blk - m_FXstartBlock);
    return result;
}

// The first nonzero result ends the chain, so the FlashFX scheme is not notified when the
// partition scheme fails.
int BBMgr_QualcommMPF_21_FX4::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0)
        result = m_pQMPScheme->BadBlocksReadNotify();
    if (result == 0)
        result = m_pFXScheme->BadBlocksReadNotify();
    return result;
}

void BBMgr_QualcommMPF_21_FX4::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = blk;
    if (blk >= m_dev_blocks)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, kFile,
                                            "BlockNumTranslate() blk over range!");
    // Image blocks run B ahead of the device, so the partition scheme's share ends at F + B. With
    // F = 1536 and B = 2, image block 1537 still goes there and 1538 becomes FlashFX block 0.
    if (blk < m_FXstartBlock + m_dwDataOffsetBlks)
        return m_pQMPScheme->BlockNumTranslate(blk, phys);
    // The image's data lie B blocks further on; the map blocks are the composite's own.
    const u32 map = MapBlock();
    // Map blocks are not shifted by B: with the map at 2046, block 2046 becomes FlashFX block 510,
    // while 2045 loses 2 and becomes 507.
    const u32 b = blk < map ? blk - m_dwDataOffsetBlks : blk;
    m_pFXScheme->BlockNumTranslate(b - m_FXstartBlock, phys);
    // kUnmapped is passed on untouched; adding F would turn it into something that looks like a
    // block number.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (phys[s] != FlashFx30Map::kUnmapped)
            phys[s] += m_FXstartBlock;
    if (blk == map || blk == map + 1)
        ose::dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(blk), int(phys[0]));
}

u32 BBMgr_QualcommMPF_21_FX4::NumBlocksProgGet() {
    // Before the FlashFX scheme is built the whole device stands in for its range; the smallest of
    // range, device and image is returned.
    const u32 area = m_pFXScheme ? m_pFXScheme->NumBlocksProgGet() + m_FXstartBlock : m_dev_blocks;
    return std::min({area, m_dev_blocks, m_img_blocks});
}

void BBMgr_QualcommMPF_21_FX4::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                           ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages)
        return m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u32 map = MapBlock();
    // Only page 0 of the two map blocks comes from the FlashFX scheme. All other pages, including
    // those of the volume, are fetched through the partition scheme under their composite number.
    if (page != 0 || (blk != map && blk != map + 1))
        return m_pQMPScheme->PageDataGet(blk, page, mode, data, window);
    m_pFXScheme->PageDataGet(blk - m_FXstartBlock, 0, mode, data, window);
    FlashFx30Map::MarkMapPages(data, m_mainarea_sz_bytes);
}
