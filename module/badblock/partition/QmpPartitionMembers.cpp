#include "QmpPartitionMembers.h"

#include "badblock/shared/BlockMap.h"
#include "badblock/shared/MarkDescriptor.h"

template <u32 N>
void QmpPartitionMembersOf<N>::ReadPartitionTable(BadBlockMgr& mgr, const Partitions::Limits& limits,
                                                  const ErrorSite& missing, const ErrorSite& site,
                                                  NameFamily family, Partitions::EndRule endRule) {
    const auto name = family == IMP_NAMES   ? Partitions::ImpName
                      : family == MMP_NAMES ? Partitions::MmpName
                                            : Partitions::QmpName;
    const char* prefix = family == IMP_NAMES   ? "IMP Partition"
                         : family == MMP_NAMES ? "MMP Partition"
                                               : "QMP Partition";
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
    u32* const counts[MAX_SOCKET_NUM] = {m_dwPartitionBadBlks[0], m_dwPartitionBadBlks[1],
                                         m_dwPartitionBadBlks[2], m_dwPartitionBadBlks[3]};
    PartitionWalk::MapSockets(mgr, Table(), rules, m_dwBlockMap, counts);
}

template <u32 N> void QmpPartitionMembersOf<N>::ReleasePartitionMemory(FlashProgAPI* api) {
    BlockMap::Release(api, m_dwBlockMap);
    MarkDescriptor::Release(api, m_pwSpecialBBmark);
}

template class QmpPartitionMembersOf<16>;
template class QmpPartitionMembersOf<256>;
