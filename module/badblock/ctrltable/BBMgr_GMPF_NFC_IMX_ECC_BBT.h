// "Generic MPF NFC_IMX_ECC & BBT": up to sixteen partitions, the last one the table
// partition, whose top good block receives each socket's two-bit bad-block table over the
// image's template page (page 0 of the image's last block) with its Hamming codes; the
// table read back at power-up from the last four blocks in place of the marks.
#pragma once

#include "NfcImxTableScheme.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public NfcImxTableScheme {
public:
    using NfcImxTableScheme::NfcImxTableScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
};
