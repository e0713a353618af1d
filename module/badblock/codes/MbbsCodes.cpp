/*
 * Checks its arguments, then encodes one table chunk with a BCH code object built on first use and
 * shared by later calls.
 */
#include "MbbsCodes.h"

const BchCode& Bch4M13Code() {
    static const BchCode code(BchParams{13, 0x2E91, nullptr, 0, 4, false, 512 * 8, BIT_ORDER_MSB_FIRST, false,
                                        BIT_ORDER_MSB_FIRST, false});
    return code;
}

int BCH_4bits_m13(const u8* data, u8* checks, int dataBytes, int checkBytes, CODE_FORM_E form) {
    const BchCode& code = Bch4M13Code();
    // The lengths serve only as a check; Encode takes the message size from the parameter set.
    if (!data || !checks || dataBytes != 512 || checkBytes != 8 || !code.Valid())
        return -1;
    // Seven bytes carry the 52 remainder bits; the eighth is always zero.
    checks[7] = 0;
    code.Encode(data, checks, form);
    return 0;
}
