// "Harman Multiple Partition style": the sixteen-partition scheme with a descriptor of 64
// codes whatever the spare area, and the short-partition line naming the DUT.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_HarmanMPF : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_HarmanMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override;
};
