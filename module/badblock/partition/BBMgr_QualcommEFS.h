// "Qualcomm MSM6100 EFS style": a boot/code partition placed on the good blocks from block
// 0 and an EFS area placed on the good blocks from the device's own FS start block; the
// logical blocks in between are neither programmed nor placed. A socket is refused when
// its FS start block is bad or the padding below it cannot absorb its bad blocks.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "EfsMembers.h"

class BBMgr_QualcommEFS : public BBMgr_Qualcomm, public EfsMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_QualcommEFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    int BadBlocksReadNotify() override;

    // The three-phase placement of every socket; 1 when the host answered 0 to a socket
    // that did not fit.
    int MapBlocks();
};
