// "Marvell File System": the sixteen-partition scheme with the mark at spare words 0 and 5
// (a block is bad only where both carry it) and a gap rule that keeps the blocks after the
// data of partition 16 selected.
#pragma once

#include "QmpSchemeBase.h"

class BBMgr_Marvell : public QmpSchemeBase {
public:
    using QmpSchemeBase::QmpSchemeBase;
    ~BBMgr_Marvell() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
    void BuildMarkDescriptor() override;
};
