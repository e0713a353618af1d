/*
 * Carries out the partition work that needs no scheme class: it loads and checks the table,
 * rebuilds the socket maps, reports the result and returns host memory. Reading fills the member
 * arrays through Table(), and mapping and the log lines then rely on them, so ReadPartitionTable
 * must come first. The log lines also show the bad-block counts left by the last mapping.
 */
#include "QmpPartitionMembers.h"

#include "SmpPartitions.h"

#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"

#include "LM_Phapi.h"

#include <cstdio>

template <u32 N>
void QmpPartitionMembersOf<N>::ReadPartitionTable(BadBlockMgr& mgr, const Partitions::Limits& limits,
                                                  const ErrorSite& missing, const ErrorSite& site,
                                                  NameFamily family, Partitions::EndRule endRule) {
    const auto name = family == IMP_NAMES   ? Partitions::ImpName
                      : family == MMP_NAMES ? Partitions::MmpName
                      : family == SMP_NAMES ? SmpPartitions::Name
                                            : Partitions::QmpName;
    const char* prefix = family == IMP_NAMES   ? "IMP Partition"
                         : family == MMP_NAMES ? "MMP Partition"
                         : family == SMP_NAMES ? "SMP Partition"
                                               : "QMP Partition";
    // The names are filled before the read. With N = 256 this loop still stops at 16, the size of
    // the name arrays.
    for (u32 p = 0; p < kNamedPartitions; ++p) {
        m_pszPartitionStartName[p] = name(p, Partitions::START);
        m_pszPartitionEndName[p] = name(p, Partitions::END);
        m_pszPartitionLengthName[p] = name(p, Partitions::LENGTH);
    }
    const PartitionTable table = Table();
    Partitions::Read(mgr, table, PartitionNames{prefix, 1}, missing, site, endRule);
    Partitions::Check(mgr, table, limits, site);
}

template <u32 N>
void QmpPartitionMembersOf<N>::MapPartitions(BadBlockMgr& mgr, const PartitionWalkRules& rules) {
    // One row per socket, written out for four sockets; a larger MAX_SOCKET_NUM would leave the
    // added pointers null.
    u32* const counts[MAX_SOCKET_NUM] = {m_dwPartitionBadBlks[0], m_dwPartitionBadBlks[1],
                                         m_dwPartitionBadBlks[2], m_dwPartitionBadBlks[3]};
    PartitionWalk::MapSockets(mgr, Table(), rules, m_dwBlockMap, counts);
}

template <u32 N> void QmpPartitionMembersOf<N>::ReleasePartitionMemory(FlashProgAPI* api) {
    BlockMap::Release(api, m_dwBlockMap);
    MarkDescriptor::Release(api, m_pwSpecialBBmark);
}

template <u32 N>
void QmpPartitionMembersOf<N>::PostPartitionLines(BadBlockMgr& mgr, u32 partitions) const {
    const u16 active = ::ActiveDUTMaskGet() & 0xFF;
    // Bit s of the mask stands for socket index s: a mask of 0x05 reports index 2, then index 0.
    for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
        if (!(active & (1u << s)))
            continue;
        for (u32 j = 0; j < partitions; ++j) {
            // The heading is posted before the used test, so it appears even when partition 0 is
            // unused.
            if (j == 0)
                mgr.m_prog_api_p->EventLogPost("Skt P StartB EndB Size BB");
            if (!IsPartitionUsed(j))
                continue;
            char line[80];
            // The partition prints as its zero-based index in hex, so index 10 shows as A.
            std::snprintf(line, sizeof line, "%3X %1X %4d %4d %4d %4d",
                          unsigned(BadBlockMgr::SocketNumChange(u32(s) + 1)), unsigned(j),
                          int(m_dwPartitionStart[j]), int(m_dwPartitionEnd[j]), int(m_dwPartitionLength[j]),
                          int(m_dwPartitionBadBlks[s][j]));
            mgr.m_prog_api_p->EventLogPost(line);
        }
    }
}

// The member bodies are visible only here, so another N needs its own instantiation or it will not
// link.
template class QmpPartitionMembersOf<16>;
template class QmpPartitionMembersOf<256>;
