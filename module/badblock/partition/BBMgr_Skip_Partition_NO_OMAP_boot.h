// "Skip with Partition style" without a boot area (scheme 149): up to 16 partitions given in
// pages, each partition's data on that partition's good blocks. Only the reserve behind the
// data of partitions 2 and up leaves the program selection; the first partition's reserve
// and the blocks outside every partition stay selected and are placed nowhere.
#pragma once

#include "SmpSchemeBase.h"

class BBMgr_SkipMPF_No_OMAP : public SmpSchemeBase<16> {
public:
    using SmpSchemeBase::SmpSchemeBase;
    ~BBMgr_SkipMPF_No_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;

    void MapBlocks() override;
};
