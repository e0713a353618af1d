// The schemes that are the sixteen-partition map of "Humax Multiple Partition style" (or
// its 256-partition form) under their own id, name and file: scheme 154's rules (the
// "Not enough blocks" line, the full gap rule, main areas up to 4096 bytes, an End at the
// device's block count left to the first mapping), reported under the scheme's file. One
// body; a scheme file gives its record and registers QmpMapScheme over it, or derives
// from it to add what it alone does.
#pragma once

#include "QmpSchemeBase.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

struct QmpMapRecord {
    const char* className; // the scheme's class as its debug lines name it
    const char* file;      // the scheme's reports name it
};

template <const QmpMapRecord& R, u32 N = 16> class QmpMapScheme : public QmpSchemeBaseOf<N> {
public:
    using Base = QmpSchemeBaseOf<N>;
    using Base::Base;
    ~QmpMapScheme() override { ose::dbgprintf("%s: dtor\n", R.className); }

    static BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* p) {
        return ConstructScheme<QmpMapScheme>(p);
    }

protected:
    const typename Base::SchemeRules& Rules() const override {
        static const typename Base::SchemeRules rules{R.file,
                                                      "Not enough blocks in partition %d on SKT %d \n",
                                                      Base::QMP_NAMES,
                                                      false,
                                                      true,
                                                      4096,
                                                      Partitions::END_UP_TO_DEVICE};
        return rules;
    }
};
