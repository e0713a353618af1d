/*
 * Reads sixteen partitions from the parameters and lays their data out on each socket's good
 * blocks. ReadPartitions fills the arrays that Table() hands to the partition helpers, so it has
 * to run before the other two methods. MapPartitionsAndTables then rebuilds the maps, and
 * IsDataBlock tells the base class's overlap check which logical blocks hold image data.
 */
#include "SgPartitionScheme.h"

#include "badblock/partition/PartitionWalk.h"

#include <cstdio>

void SgPartitionScheme::ReadPartitions(u16 line) {
    char name[64];
    const char* const fields[4] = {"Start", "End", "Length", "Attribute"};
    for (u32 p = 0; p < kPartitions; ++p) {
        u32* const out[4] = {&m_dwPartitionStart[p], &m_dwPartitionEnd[p], &m_dwPartitionLength[p],
                             &m_dwPartitionAttribute[p]};
        for (u32 f = 0; f < 4; ++f) {
            std::snprintf(name, sizeof name, "QMP Partition %u %s", unsigned(p + 1), fields[f]);
            SFValueGetPrivate(name, out[f], line, m_file);
        }
        // End is inclusive: Start 10 and End 99 give 90 blocks.
        m_dwPartitionSize[p] = m_dwPartitionEnd[p] - m_dwPartitionStart[p] + 1;
        if (m_dwPartitionEnd[p] > m_dev_blocks && m_dwPartitionEnd[p] != 0xFFFFFFFF)
            return Refuse(ALG_ERR_CONFIG_E, line, "Partition End Address exceeds device size.");
    }
    // Overlapping or over-long partitions would move one partition's data into another's.
    Partitions::Check(*this, Table(), Partitions::Limits{}, ErrorSite{line, m_file});
}

void SgPartitionScheme::MapPartitionsAndTables(u16 line) {
    u32* const counts[MAX_SOCKET_NUM] = {m_dwPartitionBadBlks[0], m_dwPartitionBadBlks[1],
                                         m_dwPartitionBadBlks[2], m_dwPartitionBadBlks[3]};
    PartitionWalk::MapSockets(*this, Table(),
                              PartitionWalkRules{"Not enough blocks in partition %d on DUT%d \n", false, 0,
                                                 ErrorSite{line, m_file}},
                              m_dwBlockMap, counts);
    // The walk fills the same maps, so their last two entries have to be overwritten after it.
    PlaceTableBlocks();
}

bool SgPartitionScheme::IsDataBlock(u32 k) const {
    // Length, not End, bounds the data: Start 100 and Length 20 cover blocks 100 to 119. The
    // 64-bit sum keeps a large Start from wrapping.
    for (u32 p = 0; p < kPartitions; ++p)
        if (m_dwPartitionStart[p] != PartitionTable::kUnused && k >= m_dwPartitionStart[p] &&
            u64(k) < u64(m_dwPartitionStart[p]) + m_dwPartitionLength[p])
            return true;
    return false;
}
