// "Qualcomm Multiple Partition style" under id 217: the sixteen-partition scheme with a
// descriptor as long as the spare area of its page size has codes (16, 64 or 224 for
// 512-, 2048- and 4096-byte main areas); other page sizes are refused.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_Skip_MPF_OMAP : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_Skip_MPF_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override;
};
