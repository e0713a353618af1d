// "Humax Multiple Partition style": the sixteen-partition map from "QMP Partition 1 Start" ..
// "QMP Partition 16 Length", each partition's data on its own good blocks, and the factory
// mark read at spare byte 0 (and 5 on small pages) plus one position of the user's. Main
// areas up to 4096 bytes only.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_HumaxHDRMPF : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_HumaxHDRMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
};
