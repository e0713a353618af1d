// Cyclic redundancy checks of width 1 to 32 in the usual parameter model: polynomial
// (without its x^width term), initial register, input and output reflection, final
// exclusive-or. The table of a set is built at compile time.
//
// The register-fed form is the one that takes the data bytes into the low end of the
// register instead of combining them with its top: the first width / 8 bytes load the
// register (then XOR the initial value), each later byte is shifted in at the bottom, and
// no zero bytes follow. It is the remainder of the message itself (first width bits
// inverted by the initial value) without the usual multiplication by x^width; only
// unreflected CRCs of a width that is a multiple of 8 have it.
#pragma once

#include "badblock/codes/CodeTypes.h"

struct CrcParams {
    u32 width;
    u32 polynomial;
    u32 init;
    bool reflectIn;
    bool reflectOut;
    u32 xorOut;
    bool registerFed;
};

class CrcCode {
public:
    constexpr explicit CrcCode(const CrcParams& p) : m_params(p), m_table{} {
        const u32 w = p.width;
        if (w < 1 || w > 32 || (p.registerFed && (p.reflectIn || w % 8 != 0)))
            return;
        m_valid = true;
        if (p.reflectIn) {
            // Right-aligned reflected register: data bits enter at bit 0.
            const u32 poly = codes::Reflect(p.polynomial, w);
            for (u32 i = 0; i < 256; ++i) {
                u32 v = i;
                for (u32 k = 0; k < 8; ++k)
                    v = (v & 1u) ? (v >> 1) ^ poly : v >> 1;
                m_table[i] = v;
            }
        } else {
            // Register left-aligned in 32 bits, so every width shares the byte step.
            const u32 poly = p.polynomial << (32 - w);
            for (u32 i = 0; i < 256; ++i) {
                u32 v = i << 24;
                for (u32 k = 0; k < 8; ++k)
                    v = (v & 0x80000000u) ? (v << 1) ^ poly : v << 1;
                m_table[i] = v;
            }
        }
    }

    bool Valid() const { return m_valid; }
    const CrcParams& Params() const { return m_params; }
    u32 Mask() const { return m_params.width == 32 ? 0xFFFFFFFFu : (1u << m_params.width) - 1; }
    // The 256 entries of the byte step: a reflected set's right-aligned, any other's
    // left-aligned in 32 bits (an MSB-first table of the polynomial).
    const u32* Table() const { return m_table; }

    u32 Compute(const u8* data, u32 len, CODE_FORM_E form = CODE_FORM_TABLE) const;

private:
    u32 Table(const u8* data, u32 len) const;
    u32 BitSerial(const u8* data, u32 len) const;
    u32 FedTable(const u8* data, u32 len) const;
    u32 FedBitSerial(const u8* data, u32 len) const;

    CrcParams m_params;
    u32 m_table[256];
    bool m_valid = false;
};
