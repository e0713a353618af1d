// "BBM_Visteon_UBI": the 256-partition QMP map for images whose upper partitions hold UBI
// volumes. From the block "MTD1 Start block" names on, a partition with too many bad
// blocks fails no socket: UBI tolerates the missing blocks, so the data blocks that find
// no good block inside their partition are left out on that socket only. No map entry
// ever points past its partition. Main areas up to 8192 bytes.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_Visteon_UBI : public QmpSchemeBaseOf<256> {
public:
    using QmpSchemeBaseOf<256>::QmpSchemeBaseOf;
    ~BBMgr_Visteon_UBI() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

protected:
    const SchemeRules& Rules() const override;
    void SelectionApplied() override;

private:
    void MapUbiBlocks();

    u32 m_MTD1_StartBLK = 0;
    u32 m_MTD2_StartBLK = 0;
    u32 m_MTD3_StartBLK = 0;
    u32 m_MTD4_StartBLK = 0;
};
