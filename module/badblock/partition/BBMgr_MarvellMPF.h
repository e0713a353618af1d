// "Marvell Multiple Partition style": the sixteen-partition map from "MMP Partition 1 Start" ..
// "MMP Partition 16 Length", each partition's data on its own good blocks, with a fixed mark
// descriptor: a block is bad only where spare bytes 0 and 90 (x16: words 0 and 45) both
// carry the mark. Any main-area size.
#pragma once

#include "QmpSchemeBase.h"

class MarvellMPF : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~MarvellMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override;
};
