// "Skip with mixed ECC": the sixteen-partition QMP map, the first partition programmed
// without and everything from the second partition's Start on with the device's on-chip
// ECC. The mark descriptor is built (its parameters read and checked) but not offered:
// the engine keeps its own mark check.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_Skip_MixedECC : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_Skip_MixedECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    u8 QueryExpOnChipECCState(int blk) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
    u16* GetSpecialBBmark() override { return BadBlockMgr::GetSpecialBBmark(); }

protected:
    const SchemeRules& Rules() const override;
};
