// "Skip with mixed ECC": the sixteen-partition QMP map (scheme 154's rules), the first
// partition programmed without and everything from the second partition's Start on with
// the device's on-chip ECC. The mark descriptor is built (its parameters read and checked)
// but not offered: the engine keeps its own mark check.
#pragma once

#include "QmpMapScheme.h"

extern const QmpMapRecord kSkipMixedECC;

class BBMgr_Skip_MixedECC : public QmpMapScheme<kSkipMixedECC> {
public:
    using QmpMapScheme::QmpMapScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    u8 QueryExpOnChipECCState(int blk) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    int HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
    u16* GetSpecialBBmark() override { return BadBlockMgr::GetSpecialBBmark(); }
};
