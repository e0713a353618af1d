// "Qualcomm Multiple Partition style": the device divided into up to sixteen partitions
// given in blocks by host parameters. The image is a picture of the whole device; each
// partition's data (Length blocks from its Start) go onto the good blocks of that
// partition alone, so a bad block shifts nothing outside its partition. Blocks without
// partition data leave the host's program selection. The scheme also names the spare
// positions the engine reads a block's factory mark from.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_QualcommMPF : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_QualcommMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
};
