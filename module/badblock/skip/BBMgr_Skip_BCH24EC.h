// "Skip BCH24-EC": "Skip Bad Blocks" in everything but its name and destructor line; it
// computes no ECC, the spare area is written from the image like the main area.
#pragma once

#include "badblock/BBMgr_Skip.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_BCH24EC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
