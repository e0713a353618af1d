// The members the "Skip with Partition" schemes share and what works on them alone: the
// table read from "SMP Partition Number" and "SMP Partition <n> Start/End/Length", the
// reserve sizes, the per-socket maps and bad-block counts. A scheme class takes these
// beside BBMgr_Skip; N is how many partitions its table holds.
#pragma once

#include "PartitionTable.h"
#include "SmpPartitions.h"
#include "badblock/BadBlockMgr.h"
#include "badblock/shared/BlockMap.h"

template <u32 N> class SmpPartitionMembers {
public:
    static constexpr u32 kPartitions = N;

    // Partition index n has a Start (is in use).
    bool IsPartitionUsed(u32 n) const {
        return n < kPartitions && m_dwPartitionStart[n] != PartitionTable::kUnused;
    }

protected:
    // The partitions the host gave.
    PartitionTable Table() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize,
                m_dwNumPartitions};
    }
    // Room for every partition the scheme holds.
    PartitionTable Capacity() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize, kPartitions};
    }

    // Fills the parameter names and reads and checks the table (553 at `site`).
    void ReadPartitionTable(BadBlockMgr& mgr, const SmpPartitions::TableRules& rules, const ErrorSite& site) {
        SmpPartitions::FillNames(m_pszPartitionNumberName, m_pszPartitionStartName, m_pszPartitionEndName,
                                 m_pszPartitionLengthName, kPartitions);
        m_dwNumPartitions = SmpPartitions::ReadTable(mgr, Capacity(), rules, site);
    }
    // The family's program selection: each partition's reserve from partition
    // `firstReserve` on taken out and, with `gaps`, every block outside the partitions;
    // committed. Then the maps are taken (a refusal is 553 at `site`).
    void SelectPartitionsAndTakeMaps(FlashProgAPI* api, u32 devBlocks, u32 firstReserve, bool gaps,
                                     const ErrorSite& site) {
        const PartitionTable table = Table();
        SmpPartitions::ApplyReserveRule(api, table, firstReserve, devBlocks, m_dwPartitionReserve);
        if (gaps)
            SmpPartitions::ApplyGapRule(api, table, devBlocks);
        api->SectorSelectCommit();
        BlockMap::Allocate(api, m_dwBlockMap, devBlocks, site);
    }
    // Every socket's map and counts rebuilt from its bad-block list.
    void MapPartitions(BadBlockMgr& mgr, const SmpPartitions::WalkRules& rules) {
        u32* const counts[MAX_SOCKET_NUM] = {m_dwPartitionBadBlks[0], m_dwPartitionBadBlks[1],
                                             m_dwPartitionBadBlks[2], m_dwPartitionBadBlks[3]};
        SmpPartitions::MapSockets(mgr, Table(), rules, m_dwBlockMap, counts);
    }
    void TranslatePartitionBlock(u32 devBlocks, u32 logBlk, u32 phys[4]) {
        BlockMap::Translate(m_dwBlockMap, devBlocks, logBlk, phys);
    }

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u32 m_dwNumPartitions = 0;
    u32 m_dwPartitionReserve[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    const char* m_pszPartitionNumberName = nullptr;
    const char* m_pszPartitionLengthName[kPartitions] = {};
    const char* m_pszPartitionStartName[kPartitions] = {};
    const char* m_pszPartitionEndName[kPartitions] = {};
};
