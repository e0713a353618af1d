// "Qualcomm MSM6280 EFS style": the MSM6100 EFS placement with a stricter check: every
// listed bad block of a socket, wherever it lies, must fit into the padding below the
// device FS start, which itself may be bad (the EFS area then starts at the next good
// block).
#pragma once

#include "BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    ~BBMgr_Qualcomm6280EFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int BadBlocksReadNotify() override;
};
