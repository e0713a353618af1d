// "Qualcomm MSM EFS Skip": the MSM6100 EFS layout, but the logical blocks between the
// boot/code partition and the EFS area are placed too, after the boot/code blocks, as far
// as the device FS start; they stay out of the program selection, so they are erased
// through their place but never programmed. Those that find no place below the device FS
// start leave the erase selection. The device FS start may be bad.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "EfsMembers.h"

class BBMgr_QualcommSkipEFS : public BBMgr_Qualcomm, public EfsMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_QualcommSkipEFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    int BadBlocksReadNotify() override;

    // The placement of every socket with the gap carried on; 1 when the host answered 0 to
    // a socket that did not fit.
    int MapBlocks();
};
