// "Multiple Parition Skip for MLC": the Harman partition scheme that does not program
// pages whose main and spare bytes are all erased (0xFF): programming such a page on MLC
// flash only disturbs its neighbours. Verify still compares them, against erased flash.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_SkipMPF_MLC : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_SkipMPF_MLC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override;

    // One erased page, main and spare bytes, host memory: what a page is compared with.
    u8* m_pbyBlankPage = nullptr;
};
