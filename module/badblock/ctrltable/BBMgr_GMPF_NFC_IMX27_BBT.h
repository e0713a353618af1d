// "Generic MPF IMX27 BBT": the partitions as the one-table scheme places them, with the device's
// last four blocks kept as a table reserve: each socket's table and its mirror, generated
// whole, go to the two highest good blocks there; the table read back at power-up, the
// mirror taken where a socket has no table.
#pragma once

#include "NfcImxTableScheme.h"

class BBMgr_GMPF_NFC_IMX27_BBT : public NfcImxTableScheme {
public:
    using NfcImxTableScheme::NfcImxTableScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    const SchemeRules& Rules() const override;
};
