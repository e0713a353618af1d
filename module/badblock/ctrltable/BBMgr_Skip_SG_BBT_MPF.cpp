/*
 * Programs the image as a set of partitions with the SG tables beside them. Initialize reads and
 * checks the partition settings, rebuilds the program selection from nothing and takes the work
 * space. BadBlocksReadNotify then maps partitions and tables together for the devices in the
 * sockets and builds the table pages. It works on the maps that TakeMaps provides, so Initialize
 * has to come first.
 */
#include "BBMgr_Skip_SG_BBT_MPF.h"

#include "badblock/BBRegistry.h"
#include "badblock/BBSchemeList.h"
#include "badblock/partition/PartitionSelection.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_Skip_SG_BBT_MPF";
constexpr SgTableLayout kLayout{31, false, SG_CODE_ECC_WORDS, 2, false, 0};
} // namespace

BB_SCHEME_FILE(BBMgr_Skip_SG_BBT_MPF_Register, "Skip_SG_BBT_MPF", 244, kFile, BBMgr_SG_BBT_MPF::Construct)

BBMgr_SG_BBT_MPF::BBMgr_SG_BBT_MPF(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                                   u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart,
                                   u32 dieDataStart, u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize,
                                   u32 bbMarkOffset)
    : SgPartitionScheme(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                        dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset,
                        kLayout, kFile) {}

BBMgr_SG_BBT_MPF::~BBMgr_SG_BBT_MPF() {
    ose::dbgprintf("BBMgr_SG_BBT_MPF: dtor\n");
}

BadBlockMgr* BBMgr_SG_BBT_MPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_SG_BBT_MPF>(p);
}

void BBMgr_SG_BBT_MPF::Initialize() {
    BadBlockMgr::Initialize();
    SFValueGetPrivate("Hardware ECC", &m_dwHardwareECC, __LINE__, kFile);
    std::snprintf(m_szMsg, sizeof m_szMsg, "ECC config for BBT %d \n", int(m_dwHardwareECC));
    m_prog_api_p->EventLogPost(m_szMsg);
    ReadPartitions(__LINE__);
    TakeMaps(__LINE__);
    // The Start and Length checks come before any edit, so a refused table leaves the
    // host's selection as it was.
    for (u32 p = 0; p < kPartitions; ++p) {
        if (m_dwPartitionStart[p] == PartitionTable::kUnused)
            continue;
        const u32 start = m_dwPartitionStart[p];
        if (s32(start) < 0 || start > m_dev_blocks)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Partition Start Address is invalid value.");
        // The end is one past the last block: on 1024 blocks, start 1000 with length 24 gives 1024
        // and passes, while length 25 gives 1025 and is refused.
        const u32 end = start + m_dwPartitionLength[p];
        if (s32(end) < 0 || end > m_dev_blocks)
            return Refuse(ALG_ERR_CONFIG_E, __LINE__, "Partition Length is invalid value.");
    }
    // Clearing the whole device first leaves the gaps between partitions deselected. It takes out
    // the table blocks as well, so SelectTableBlocks has to come after it.
    PartitionSelection::Deselect(m_prog_api_p, SELECT_MAP_PROGRAM, 0, m_dev_blocks - 1);
    // A length of 0 would give a range that ends one block before its start, so such a partition
    // selects nothing.
    for (u32 p = 0; p < kPartitions; ++p)
        if (m_dwPartitionStart[p] != PartitionTable::kUnused && m_dwPartitionLength[p] > 0)
            PartitionSelection::Select(m_prog_api_p, SELECT_MAP_PROGRAM, m_dwPartitionStart[p],
                                       m_dwPartitionStart[p] + m_dwPartitionLength[p] - 1);
    SelectTableBlocks();
    m_prog_api_p->SectorSelectCommit();
    TakeWorkSpace(__LINE__, m_szMsg);
}

// A non-zero result from the base class ends the step before the maps or pages are touched.
int BBMgr_SG_BBT_MPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0)
        return result;
    MapPartitionsAndTables(__LINE__);
    CheckDataOverlap();
    BuildPages();
    return 0;
}
