// "Generic MPF NFC BBT ECC" for the MPC8313 controller: the MPF table partitions with the
// controller's table page layout and chunk code.
#pragma once

#include "MpfEccTableScheme.h"

class BBMgr_GMPF_MPC8313_ECC_BBT : public MpfEccTableScheme {
public:
    using MpfEccTableScheme::MpfEccTableScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const FrameRules& Rules() const override;
    const PageLayout& Layout() const override;
    bool PageFits() const override;
};
