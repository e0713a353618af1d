// "Skip With 3ByteSAMECC": the sixteen-partition QMP map under its own id, name and file;
// it computes no code, the pages are the image's. Main areas up to 4096 bytes.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_Skip_With_3ByteSAMECC : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_Skip_With_3ByteSAMECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
};
