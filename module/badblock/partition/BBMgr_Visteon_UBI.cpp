/*
 * Maps up to 256 partitions for each socket and lets blocks without a good block in their
 * partition stay unplaced. Initialize reads the boundary; the bad-block notification leads to
 * MapUbiBlocks, which reports a shortage only for partitions starting below that boundary and
 * clears entries that leave their partition. PageDataGet relies on those cleared entries to
 * withhold data, so the maps must be built first.
 */
#include "BBMgr_Visteon_UBI.h"

#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/CheckedThenMapped.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_Visteon_UBI";
}

BB_SCHEME_FILE(BBMgr_Visteon_UBI_Register, "BBM_Visteon_UBI", 276, kFile, BBMgr_Visteon_UBI::Construct)

BBMgr_Visteon_UBI::~BBMgr_Visteon_UBI() {
    ose::dbgprintf("BBMgr_Visteon_UBI: dtor\n");
}

BadBlockMgr* BBMgr_Visteon_UBI::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Visteon_UBI>(p);
}

const BBMgr_Visteon_UBI::SchemeRules& BBMgr_Visteon_UBI::Rules() const {
    static const SchemeRules rules{kFile,
                                   "Not enough blocks in partition %d on SKT %d \n",
                                   QMP_NAMES,
                                   false,
                                   true,
                                   8192,
                                   Partitions::END_UP_TO_DEVICE};
    return rules;
}

// The UBI boundary is read on every initialisation, after the map is set up; only the
// first of the four names has an effect.
void BBMgr_Visteon_UBI::Initialize() {
    QmpSchemeBaseOf<256>::Initialize();
    struct Boundary {
        const char* name;
        const char* echo;
        u32* member;
    };
    const Boundary boundaries[] = {
        {"MTD1 Start block", "m_MTD1_StartBLK=%x\n", &m_MTD1_StartBLK},
        {"MTD2 Start block", "m_MTD2_StartBLK=%x\n", &m_MTD2_StartBLK},
        {"MTD3 Start block", "m_MTD3_StartBLK=%x\n", &m_MTD3_StartBLK},
        {"MTD4 Start block", "m_MTD4_StartBLK=%x\n", &m_MTD4_StartBLK},
    };
    // An absent setting leaves its member as it was, 0 at first. With the MTD1 boundary at 0 no
    // partition starts below it, so none is reported short.
    for (const Boundary& b : boundaries) {
        u32 value = 0;
        if (m_prog_api_p->SFValueGet(b.name, &value)) {
            *b.member = value;
            ose::dbgprintf(b.echo, unsigned(value));
        }
    }
}

// The trace of the gap rule, in the order it visits the partitions.
void BBMgr_Visteon_UBI::SelectionApplied() {
    // Counts down from 255 to 0. An unused partition prints its gap only when the one before it is
    // used: with 0 and 1 used and 2 unused, the gaps of 2 and 0 are printed.
    for (u32 i = kPartitions; i-- > 0;) {
        const bool used = IsPartitionUsed(i);
        if (used && i < kPartitions - 1)
            ose::dbgprintf("PassCCCCC\n");
        if ((used && i == 0) || (!used && i > 0 && IsPartitionUsed(i - 1)))
            ose::dbgprintf("m_dwPad[%d]=%x\n", int(i), unsigned(m_dwPartitionGap[i]));
    }
}

int BBMgr_Visteon_UBI::BadBlocksReadNotify() {
    return CheckedThenMapped(*this, [this] { MapUbiBlocks(); });
}

void BBMgr_Visteon_UBI::MapUbiBlocks() {
    const ErrorSite site{u16(__LINE__), kFile};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map)
            continue;
        BlockMap::Clear(map, m_dev_blocks);
        for (u32 j = 0; j < kPartitions; ++j)
            m_dwPartitionBadBlks[s][j] = 0;
        for (u32 j = 0; j < kPartitions; ++j) {
            if (!IsPartitionUsed(j))
                continue;
            const u32 start = m_dwPartitionStart[j];
            const u32 end = m_dwPartitionEnd[j];
            const u32 bad = PartitionWalk::CountBadBlocks(*this, s, start, end);
            m_dwPartitionBadBlks[s][j] = bad;
            // The spare blocks are size minus length: with size 20 and length 18, two bad blocks
            // pass and a third is reported. Mapping goes on after the report.
            if (start < m_MTD1_StartBLK && bad > m_dwPartitionSize[j] - m_dwPartitionLength[j])
                PartitionWalk::ReportShort(*this, s, j, Rules().notEnoughFormat);
            // Leaves the whole routine, so the partitions and sockets still to come are not mapped
            // in this run.
            if (!PartitionWalk::Mappable(*this, start, end, site))
                return;
            PartitionWalk::MapPartition(*this, s, start, end, 0, map);
            // A logical block whose good block lies past the partition gets none: it never
            // lands in the next partition's blocks.
            for (u32 k = start; k <= end; ++k) {
                // The end is inclusive: in a partition ending at 109, an entry of 109 stays and
                // one of 110 is cleared.
                if (map[k] == BlockMap::kUnmapped || map[k] <= end)
                    continue;
                // The boundary decides only whether the trace is printed; the entry is cleared on
                // either side of it.
                if (map[k] >= m_MTD1_StartBLK)
                    ose::dbgprintf("m_dwBlockMap[3][%x]=%x\n", unsigned(k), unsigned(BlockMap::kUnmapped));
                map[k] = BlockMap::kUnmapped;
            }
        }
    }
}

// A socket whose map leaves the block out gets no data for it; the others program it.
void BBMgr_Visteon_UBI::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                    ImagePageInfo& window) {
    // The map is indexed with this block number below, so a number out of range has to stop here.
    if (blk >= NumBlocksProgGet() || page >= m_blk_sz_pages) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, kFile, nullptr);
        return;
    }
    // Runs before the loop so that the base's choice of mode and data cannot overwrite the null
    // pointers set there.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] && m_dwBlockMap[s][blk] == BlockMap::kUnmapped) {
            mode = DATA_MODE_PER_DUT;
            data[s] = nullptr;
        }
    }
}
