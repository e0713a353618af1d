// "Skip with Partition style": up to 28 partitions given in pages. The image is a picture
// of the whole device; each partition's data go onto the good blocks of that partition
// alone, so a bad block never moves another partition's data. The reserve behind each
// partition's data and every block outside the partitions leave the program selection.
// The scheme names the spare positions the engine reads a block's factory mark from.
#pragma once

#include "SmpSchemeBase.h"

class BBMgr_SkipMPF : public SmpSchemeBase<SmpPartitions::kMaxPartitions> {
public:
    using SmpSchemeBase::SmpSchemeBase;
    ~BBMgr_SkipMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void MapBlocks() override;
};
