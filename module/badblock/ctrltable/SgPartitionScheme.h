// The SG table schemes that place the image in sixteen partitions ("QMP Partition n
// Start", "End", "Length" and "Attribute", read in this order for each n): each used
// partition's data on the good blocks inside it, the SG table copies on the two highest
// good blocks of every socket over whatever the partitions give those logical blocks.
#pragma once

#include "SgTableScheme.h"
#include "badblock/partition/PartitionTable.h"

class SgPartitionScheme : public SgTableScheme {
public:
    using SgTableScheme::SgTableScheme;

    static constexpr u32 kPartitions = 16;

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionAttribute[kPartitions] = {}; // read and kept; nothing depends on it
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u32 m_dwPad[kPartitions] = {};

protected:
    PartitionTable Table() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize, kPartitions};
    }
    // The 64 required parameters, an End beyond the device (not all ones) refused with
    // 553 "Partition End Address exceeds device size.", then the table's consistency.
    void ReadPartitions(u16 line);
    // Every socket's map rebuilt partition by partition ("Not enough blocks in partition
    // %d on DUT%d \n" for a short one), then the table blocks placed.
    void MapPartitionsAndTables(u16 line);
    // Blocks Start .. Start + Length - 1 of the used partitions.
    bool IsDataBlock(u32 k) const override;
};
