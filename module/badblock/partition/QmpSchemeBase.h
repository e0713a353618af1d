// What the partition-map schemes share as schemes (N partitions): the table read and checked, the
// gap rule on the program selection, the per-socket maps built after every power-up scan,
// the translation through them, and the mark descriptor kept from the first
// initialisation on. A scheme of the family says what differs (its file, its short-
// partition line, its parameter names, which gap rule, its descriptor) and adds what it
// alone does.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "QmpPartitionMembers.h"

template <u32 N> class QmpSchemeBaseOf : public BBMgr_Qualcomm, public QmpPartitionMembersOf<N> {
public:
    using Members = QmpPartitionMembersOf<N>;
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using typename Members::NameFamily;
    // The maps and the descriptor back to the host; the scheme's own line comes first.
    ~QmpSchemeBaseOf() override;
    u16* GetSpecialBBmark() override { return this->m_pwSpecialBBmark; }

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }

    void MapBlocks();

protected:
    struct SchemeRules {
        const char* file;            // the scheme's reports name it
        const char* notEnoughFormat; // partition index, host socket number
        NameFamily names;
        // true: the gap rule without its case for partition index 15, committed once.
        bool simplifiedGapRule;
        // true: main areas other than 512, 2048, 4096 or 8192 bytes are refused.
        bool pageSizeTest;
        // With pageSizeTest: the largest of those main areas the scheme accepts.
        u32 largestMainArea = 8192;
        // Which partition Ends the table read refuses.
        Partitions::EndRule endRule = Partitions::END_ON_DEVICE;
    };
    virtual const SchemeRules& Rules() const = 0;
    // Parameters a scheme reads after the partition table.
    virtual void ReadSchemeParameters() {}
    // Runs after the gap rule has changed the program selection (the gaps are in
    // m_dwPartitionGap).
    virtual void SelectionApplied() {}
    // Builds m_pwSpecialBBmark; called while it is null, after the maps. By default one code
    // a spare byte: the factory mark at word 0 (and 5 on small pages) and the user's own.
    virtual void BuildMarkDescriptor();

    ErrorSite Site(u16 line) const { return ErrorSite{line, Rules().file}; }
};

extern template class QmpSchemeBaseOf<16>;
extern template class QmpSchemeBaseOf<256>;

using QmpSchemeBase = QmpSchemeBaseOf<16>;
