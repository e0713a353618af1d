#include "QmpPartitionMembers.h"

#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"

void QmpPartitionMembers::ReadPartitionTable(BadBlockMgr& mgr, const Partitions::Limits& limits,
                                             const ErrorSite& missing, const ErrorSite& site,
                                             NameFamily family) {
    const bool imp = family == IMP_NAMES;
    const auto name = imp ? Partitions::ImpName : Partitions::QmpName;
    for (u32 p = 0; p < kPartitions; ++p) {
        m_pszPartitionStartName[p] = name(p, Partitions::START);
        m_pszPartitionEndName[p] = name(p, Partitions::END);
        m_pszPartitionLengthName[p] = name(p, Partitions::LENGTH);
    }
    const PartitionTable table = Table();
    Partitions::Read(mgr, table, PartitionNames{imp ? "IMP Partition" : "QMP Partition", 1}, missing, site);
    Partitions::Check(mgr, table, limits, site);
}

void QmpPartitionMembers::MapPartitions(BadBlockMgr& mgr, const PartitionWalkRules& rules) {
    u32* const counts[MAX_SOCKET_NUM] = {m_dwPartitionBadBlks[0], m_dwPartitionBadBlks[1],
                                         m_dwPartitionBadBlks[2], m_dwPartitionBadBlks[3]};
    PartitionWalk::MapSockets(mgr, Table(), rules, m_dwBlockMap, counts);
}

void QmpPartitionMembers::ReleasePartitionMemory(FlashProgAPI* api) {
    BlockMap::Release(api, m_dwBlockMap);
    MarkDescriptor::Release(api, m_pwSpecialBBmark);
}
