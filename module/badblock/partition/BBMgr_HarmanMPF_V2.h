// "Harman Multiple Partition V2 style": the Harman partition scheme where partitions 5 and
// up hold a given number of valid pages ("QMP Partition <n> validpagecnt"): the pages of a
// partition's last data block beyond that count are not programmed (they stay erased);
// reads are not filtered.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_HarmanMPF_V2 : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_HarmanMPF_V2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

protected:
    const SchemeRules& Rules() const override;
    void ReadSchemeParameters() override;
    void BuildMarkDescriptor() override;

    // Valid pages of partition indexes 4 to m_dwUsedPartitions - 1 (indexes 0 to 3 unused).
    u32 m_dwPartitionValidPageCnt[kPartitions] = {};
    // The leading used partitions: the index of the first unused one, or 16.
    u32 m_dwUsedPartitions = 0;
};
