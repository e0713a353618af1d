// "BBM_Visteon": the QMP partition map with 256 partitions, "QMP Partition 1 Start" ..
// "QMP Partition 256 Length" all required, each partition's data on its own good blocks;
// image pages unchanged. Main areas up to 4096 bytes.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_Visteon : public QmpSchemeBaseOf<256> {
public:
    using QmpSchemeBaseOf<256>::QmpSchemeBaseOf;
    ~BBMgr_Visteon() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
};
