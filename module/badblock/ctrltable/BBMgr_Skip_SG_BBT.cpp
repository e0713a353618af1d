/*
 * Places the image by skipping bad blocks and keeps blocks aside for the SG tables. Initialize
 * comes first: it reads the ECC setting, takes the per-socket maps and the work space and edits
 * the host's program selection. BadBlocksReadNotify needs those maps: it fills them for the
 * devices in the sockets, places the table blocks and builds their pages. DataBlocks() bounds both
 * steps, so the selection and the maps agree on which logical blocks hold image data.
 */
#include "BBMgr_Skip_SG_BBT.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_Skip_SG_BBT";
constexpr SgTableLayout kLayout{31, false, SG_CODE_ECC_WORDS, 2, false, 0};
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_SG_BBT_Register, "Skip_SG_BBT", 227, kFile, BBMgr_SG_BBT::Construct)

BBMgr_SG_BBT::BBMgr_SG_BBT(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                           u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                           u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                           u32 bbMarkOffset)
    : SgTableScheme(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                    dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset, kLayout,
                    kFile) {}

BBMgr_SG_BBT::~BBMgr_SG_BBT() {
    ose::dbgprintf("BBMgr_SG_BBT: dtor\n");
}

BadBlockMgr* BBMgr_SG_BBT::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SG_BBT>(p);
}

void BBMgr_SG_BBT::Initialize() {
    BadBlockMgr::Initialize();
    SFValueGetPrivate("Hardware ECC", &m_dwHardwareECC, __LINE__, kFile);
    std::snprintf(m_szMsg, sizeof m_szMsg, "ECC config for BBT %d \n", int(m_dwHardwareECC));
    m_prog_api_p->EventLogPost(m_szMsg);
    TakeMaps(__LINE__);
    // The logical blocks between the image area and the tables have no physical block.
    if (DataBlocks() + 2 < m_dev_blocks)
        PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, DataBlocks(), m_dev_blocks - 3);
    // With 1024 blocks and a maximum of 20 bad ones, DataBlocks() is 1004, so 1004 to 1021 were
    // deselected above. With a maximum of 2 or less that range would end before it starts, hence
    // the condition.
    SelectTableBlocks();
    m_prog_api_p->SectorSelectCommit();
    TakeWorkSpace(__LINE__, m_szMsg);
}

int BBMgr_SG_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    // The maps may still hold the previous devices' blocks, and the loop below rewrites only the
    // entries under DataBlocks(), so the rest has to be cleared here.
    for (u32* map : m_dwBlockMap)
        if (map)
            BlockMap::Clear(map, m_dev_blocks);
    const u32 data = DataBlocks() < m_dev_blocks ? DataBlocks() : m_dev_blocks;
    // One walk leaves the physical block of logical block j for the sockets in m_dwTempBlock; a
    // socket without a map is passed over.
    for (u32 j = 0; j < data; ++j) {
        SkipWalk(*this, j, m_dwTempBlock, 0, SkipWalkSite{__LINE__, kFile, SKIP_CHECK_ALL_SOCKETS});
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (m_dwBlockMap[s])
                m_dwBlockMap[s][j] = m_dwTempBlock[s];
    }
    PlaceTableBlocks();
    CheckDataOverlap();
    BuildPages();
    return 0;
}
