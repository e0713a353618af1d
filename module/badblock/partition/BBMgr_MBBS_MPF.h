// "Multi bad block scheme multi partition style": up to sixteen partitions at fixed block
// positions, each with the bad-block style its index falls in by the two boundaries
// "ALG_MBBS: BBS 0 partition" and "ALG_MBBS: BBS 1 partition": up to the first, blocks
// kept in place and bad ones left out on their socket; up to the second, the same with
// pairs of blocks; after it, bad blocks skipped inside each partition. Only each
// partition's data blocks stay selected for programming.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "MbbsPartitions.h"

class BBMgr_MBBS_MPF : public BBMgr_Qualcomm, public MbbsPartitions {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_MBBS_MPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }
    // The engine asks PageDataGet which sockets to blank-check for each block.
    int BBMDisturbBlankCheck() override { return 1; }

    void MapBlocks();

    u32 m_dwBBSPartition[2] = {0, 1};
    u16* m_pwSpecialBBmark = nullptr;
};
