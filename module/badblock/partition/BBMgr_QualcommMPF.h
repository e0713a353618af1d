// "Qualcomm Multiple Partition style": the device divided into up to sixteen partitions
// given in blocks by host parameters. The image is a picture of the whole device; each
// partition's data (Length blocks from its Start) go onto the good blocks of that
// partition alone, so a bad block shifts nothing outside its partition. Blocks without
// partition data leave the host's program selection. The scheme also names the spare
// positions the engine reads a block's factory mark from.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "QmpPartitionMembers.h"

class BBMgr_QualcommMPF : public BBMgr_Qualcomm, public QmpPartitionMembers {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_QualcommMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    void MapBlocks();

private:
    void BuildMarkDescriptor();
};
