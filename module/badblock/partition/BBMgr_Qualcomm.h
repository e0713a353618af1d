// "Qualcomm MSM6100 style": "Skip Bad Blocks" with an image notification that does
// nothing. On its own it places the image as scheme 1 does; its real use is as the base
// of the partition schemes and of many others, each a skip scheme that keeps the
// skip translation at hand and replaces what it needs.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Qualcomm() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewImageDataNotify() override {}
};
