// The members the partition-map schemes share, in their fixed order, and what works
// on them alone: the table read from "QMP Partition 1 Start" .. "QMP Partition N Length"
// (sixteen partitions for most schemes, 256 for the largest maps),
// the per-socket maps and bad-block counts, the mark descriptor. A scheme class takes
// these beside its scheme base, so the schemes of other bases that keep the same members
// get the same reading and mapping.
#pragma once

#include "PartitionTable.h"
#include "PartitionWalk.h"

template <u32 N> class QmpPartitionMembersOf {
public:
    static constexpr u32 kPartitions = N;
    // Only the first sixteen partitions have constant name texts; larger maps format
    // their names while reading.
    static constexpr u32 kNamedPartitions = N < 16 ? N : 16;
    // Whose parameter names a scheme reads: "QMP Partition 1 Start" .., "IMP Partition 1 Start" ..,
    // "MMP Partition 1 Start" .. or "SMP Partition 1 Start" ..
    enum NameFamily { QMP_NAMES, IMP_NAMES, MMP_NAMES, SMP_NAMES };

    // Partition index n has a Start (is in use).
    bool IsPartitionUsed(u32 n) const {
        return n < kPartitions && m_dwPartitionStart[n] != PartitionTable::kUnused;
    }

protected:
    PartitionTable Table() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize, kPartitions};
    }
    // Fills the name arrays, reads the 48 required parameters (a miss reported at `missing`)
    // and refuses a table the scheme cannot place (at `site`).
    void ReadPartitionTable(BadBlockMgr& mgr, const Partitions::Limits& limits, const ErrorSite& missing,
                            const ErrorSite& site, NameFamily family = QMP_NAMES,
                            Partitions::EndRule endRule = Partitions::END_ON_DEVICE);
    // Every socket's map and counts rebuilt from its bad-block list.
    void MapPartitions(BadBlockMgr& mgr, const PartitionWalkRules& rules);
    // The table schemes' maps: each socket's map starts as the identity, so a block outside
    // every partition (and a table block the scheme places itself) reads back where it
    // lies; each used partition below `partitions` is counted, its shortage reported
    // (`shortFormat`) and placed by `place(s, j, map)`, which returns false after raising
    // an error (the mapping stops there); `finish(s)` runs after a socket's partitions.
    template <class Place, class Finish>
    void MapFromIdentity(BadBlockMgr& mgr, u32 partitions, const char* shortFormat, Place place,
                         Finish finish) {
        MapFromIdentityChecked(
            mgr, partitions,
            [&](int s, u32 j, u32 count) {
                if (count > m_dwPartitionSize[j] - m_dwPartitionLength[j])
                    PartitionWalk::ReportShort(mgr, s, j, shortFormat);
            },
            place, finish);
    }
    template <class Place>
    void MapFromIdentity(BadBlockMgr& mgr, u32 partitions, const char* shortFormat, Place place) {
        MapFromIdentity(mgr, partitions, shortFormat, place, [](int) {});
    }
    // MapFromIdentity for a scheme whose partitions are short by rules of their own:
    // `checkShort(s, j, count)` tests partition j's count and reports the shortage itself.
    template <class Short, class Place, class Finish>
    void MapFromIdentityChecked(BadBlockMgr& mgr, u32 partitions, Short checkShort, Place place,
                                Finish finish) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            u32* map = m_dwBlockMap[s];
            if (!map)
                continue;
            for (u32 k = 0; k < mgr.m_dev_blocks; ++k)
                map[k] = k;
            for (u32 j = 0; j < kPartitions; ++j)
                m_dwPartitionBadBlks[s][j] = 0;
            for (u32 j = 0; j < partitions; ++j) {
                if (!IsPartitionUsed(j))
                    continue;
                const u32 count =
                    PartitionWalk::CountBadBlocks(mgr, s, m_dwPartitionStart[j], m_dwPartitionEnd[j]);
                m_dwPartitionBadBlks[s][j] = count;
                checkShort(s, j, count);
                if (!place(s, j, map))
                    return;
            }
            finish(s);
        }
    }
    // For each active socket from the highest index down: "Skt P StartB EndB Size BB",
    // then a line for each used partition below `partitions` (bounds, length, bad blocks).
    void PostPartitionLines(BadBlockMgr& mgr, u32 partitions) const;
    // The maps and the descriptor back to the host.
    void ReleasePartitionMemory(FlashProgAPI* api);

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u32 m_dwPartitionBadBlks[MAX_SOCKET_NUM][kPartitions] = {};
    u16* m_pwSpecialBBmark = nullptr;
    u32 m_dwPartitionGap[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    const char* m_pszPartitionLengthName[kNamedPartitions] = {};
    const char* m_pszPartitionStartName[kNamedPartitions] = {};
    const char* m_pszPartitionEndName[kNamedPartitions] = {};
};

extern template class QmpPartitionMembersOf<16>;
extern template class QmpPartitionMembersOf<256>;

using QmpPartitionMembers = QmpPartitionMembersOf<16>;
