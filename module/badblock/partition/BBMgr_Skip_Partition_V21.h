// "Skip with Partition V21 style": "Skip with Partition style" with a special range of
// blocks ("SWP: Special Range Start Block" .. "End Block") that a partition holding all of
// it places two at a time, on pairs of consecutive good blocks; a pair with a bad block
// is skipped whole. The range has an even number of blocks.
#pragma once

#include "SmpSchemeBase.h"

class BBMgr_SkipMPF_V21 : public SmpSchemeBase<SmpPartitions::kMaxPartitions> {
public:
    using SmpSchemeBase::SmpSchemeBase;
    ~BBMgr_SkipMPF_V21() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void MapBlocks() override;

protected:
    u32 m_dwSpecialRangeStart = 0;
    u32 m_dwSpecialRangeEnd = 0;
};
