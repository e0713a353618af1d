// "HUMAX UBI Style": the page rule of 260 with an EC page of its own: the header with the
// image sequence number of the partition's first data block, every 32-bit word in reversed
// byte order (as these images hold the flash content), the 4-bit BCH code of each sector in
// its spare chunk; on a 16-bit bus the page's bytes exchanged in pairs afterwards.
#pragma once

#include "UbiImageScheme.h"

class BBMgr_HUMAXUBI : public UbiImageScheme {
public:
    using UbiImageScheme::UbiImageScheme;
    ~BBMgr_HUMAXUBI() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const UbiRules& Rules() const override;
    void BuildEcPage(u32 p, u8* page) override;
    bool TracesBlock(u32 blk) const override { return blk + 10 > m_tot_img_blks && blk < m_tot_img_blks; }
};
