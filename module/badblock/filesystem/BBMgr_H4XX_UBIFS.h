// "H4XX UBIFS Style": the UBI partition image with each partition's EC page taken as found
// from a header block laid out in 2112-byte pages (page p + 1 for entry p, whatever the
// device's page size). A UBI data block whose image page 0 is blank gets the EC page
// there and nothing after; blank blocks get it where their image page 0 is blank.
#pragma once

#include "UbiImageScheme.h"

class BBMgr_H4XX_UBIFS : public UbiImageScheme {
public:
    using UbiImageScheme::UbiImageScheme;
    ~BBMgr_H4XX_UBIFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const UbiRules& Rules() const override;
    u32 EcPageStride() const override { return 2112; }
    bool TracesBlock(u32 blk) const override { return blk + 10 > m_tot_img_blks && blk < m_tot_img_blks; }
};
