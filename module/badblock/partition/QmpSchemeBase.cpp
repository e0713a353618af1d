/*
 * Runs the common life of a partition-map scheme, with the differences supplied by the virtual
 * Rules() and hooks. Initialize reads the table, applies the gap rule to the program selection,
 * takes the maps and builds the mark descriptor. BadBlocksReadNotify later fills those maps, and
 * BlockNumTranslate looks blocks up in them.
 */
#include "QmpSchemeBase.h"

#include "PartitionSelection.h"
#include "QmpMarkDescriptor.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/CheckedThenMapped.h"

template <u32 N> QmpSchemeBaseOf<N>::~QmpSchemeBaseOf() {
    // Rules() is pure virtual at this level and the derived part is already gone, so nothing here
    // may call it or Site().
    this->ReleasePartitionMemory(m_prog_api_p);
}

template <u32 N> void QmpSchemeBaseOf<N>::Initialize() {
    BadBlockMgr::Initialize();
    const SchemeRules& rules = Rules();
    Partitions::Limits limits;
    // The gap rule walks the partitions in index order: they must ascend.
    limits.ascending = true;
    this->ReadPartitionTable(*this, limits, Site(__LINE__), Site(__LINE__), rules.names, rules.endRule);
    ReadSchemeParameters();
    if (rules.simplifiedGapRule)
        PartitionSelection::ApplySimplifiedGapRule(m_prog_api_p, this->Table(), m_dev_blocks,
                                                   this->m_dwPartitionGap);
    else
        PartitionSelection::ApplyGapRule(m_prog_api_p, this->Table(), m_dev_blocks, this->m_dwPartitionGap);
    // The hook runs after the gaps are known but before the maps exist, so an override cannot use
    // the maps.
    SelectionApplied();
    BlockMap::Allocate(m_prog_api_p, this->m_dwBlockMap, m_dev_blocks, Site(__LINE__));
    if (rules.pageSizeTest) {
        const u32 mainArea = m_page_size * m_dev_word_size;
        switch (mainArea) {
        case 512:
        case 2048:
        case 4096:
        case 8192:
            // With a limit of 4096, a main area of 8192 matches a case but still falls through to
            // the refusal.
            if (mainArea <= rules.largestMainArea)
                break;
            [[fallthrough]];
        default:
            m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, rules.file,
                                         "Page Size is not supported");
            return;
        }
    }
    // A repeated Initialize keeps the first descriptor; building again would lose the pointer
    // needed to release it.
    if (!this->m_pwSpecialBBmark)
        BuildMarkDescriptor();
}

template <u32 N> void QmpSchemeBaseOf<N>::BuildMarkDescriptor() {
    // 32 spare words on x16 give 64 codes, with the end code at 63.
    this->m_pwSpecialBBmark =
        QmpMarkDescriptor::Build(*this, m_spare_sz_words * m_dev_word_size, Site(__LINE__));
}

template <u32 N> void QmpSchemeBaseOf<N>::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(this->m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

template <u32 N> int QmpSchemeBaseOf<N>::BadBlocksReadNotify() {
    return CheckedThenMapped(*this, [this] { MapBlocks(); });
}

template <u32 N> void QmpSchemeBaseOf<N>::MapBlocks() {
    this->MapPartitions(*this, PartitionWalkRules{Rules().notEnoughFormat, false, 0, Site(__LINE__)});
}

template class QmpSchemeBaseOf<16>;
template class QmpSchemeBaseOf<256>;
