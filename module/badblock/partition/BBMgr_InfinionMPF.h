// "Infinion Multiple Partitions style": the sixteen-partition scheme with its table read
// from "IMP Partition 1 Start" .. "IMP Partition 16 Length" and, on pages above 512 words,
// the mark at spare words 0, 52 and 53 (x8; 0, 26 and 27 on x16), all needed. Small pages
// get no descriptor: the engine reads the factory mark as usual.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_InfinionMPF : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_InfinionMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int HasSpecialBBmark() override { return m_page_size > 512 ? 1 : 0; }

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override;
};
