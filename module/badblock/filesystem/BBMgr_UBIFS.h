// "UBIFS Multiple Partition Style": the UBI partition image with each partition's EC page
// taken as found from the header block's page p + 1. Blank blocks get the EC page at page
// 0 only; data blocks come from the image. When the blank blocks do not all fit the
// logical blocks, the header block carries the first one cut off.
#pragma once

#include "UbiImageScheme.h"

class BBMgr_UBIFSMPF : public UbiImageScheme {
public:
    using UbiImageScheme::UbiImageScheme;
    ~BBMgr_UBIFSMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const UbiRules& Rules() const override;
};
