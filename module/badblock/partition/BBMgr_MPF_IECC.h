// "MPF IECC": the MPF partitions without any table (every used partition skip-mapped,
// nothing pre-programmed, the image's pages unchanged), programmed with the device's
// on-chip ECC from "Internal ECC Starting Block #" on. It answers the table style but
// offers no table pages, so the engine's rule for a missing table decides the power-up.
#pragma once

#include "MpfNoTableScheme.h"

class BBMgr_MPF_IECC : public MpfNoTableScheme {
public:
    using MpfNoTableScheme::MpfNoTableScheme;
    ~BBMgr_MPF_IECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    u8 QueryExpOnChipECCState(int blk) override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;

protected:
    const FrameRules& Rules() const override;
    void ReadFrameParameters() override;

private:
    u32 m_dwIntEccStartBlock = 0;
};
