// Reed-Solomon encoder over GF(2^m): the check symbols are the remainder of D(x) * x^roots
// divided by g(x) = (x + alpha^(fcr * step)) (x + alpha^((fcr + 1) * step)) ... over
// `roots` consecutive roots. The schemes only encode (a check recomputes and compares),
// so there is no decoder. Data bytes become symbols and check symbols become bytes by the
// set's mapping and packing.
#pragma once

#include "badblock/codes/CodeTypes.h"
#include "badblock/codes/GaloisField.h"

#include <vector>

struct RsParams {
    u32 m;           // field GF(2^m)
    u32 polynomial;  // 0 = the field's default polynomial
    u32 fcr;         // first consecutive root, as a power of alpha^step
    u32 step;        // root step (1 for consecutive powers of alpha)
    u32 roots;       // check symbols
    u32 dataSymbols; // symbols of one message; the first is the highest coefficient
    // Byte to symbol: the byte, its bits reversed when reverseByteBits is set, shifted up
    // by symbolShift bits.
    bool reverseByteBits;
    u32 symbolShift;
    // Check symbols to bytes: one bit stream of roots * m bits after padLeadBits zero
    // bits, the symbols from the highest coefficient down (or from x^0 up when
    // checksLowFirst), each symbol from bit 0 up (or from bit m-1 down when
    // symbolMsbFirst), laid into bytes in packOrder; the last byte is filled with zeros.
    bool checksLowFirst;
    bool symbolMsbFirst;
    u32 padLeadBits;
    BIT_ORDER_E packOrder;
};

class ReedSolomonCode {
public:
    explicit ReedSolomonCode(const RsParams& params);

    // False when the field is invalid, there are no roots, a mapped byte does not fit a
    // symbol or the message does not fit the code length 2^m - 1.
    bool Valid() const { return m_valid; }
    const BinaryGaloisField& Field() const { return m_field; }
    const RsParams& Params() const { return m_params; }
    u32 CheckBytes() const { return (m_params.padLeadBits + m_params.roots * m_params.m + 7) / 8; }
    // g[0 .. roots], g[i] the coefficient of x^i (g[roots] = 1).
    const std::vector<u32>& Generator() const { return m_generator; }

    // The symbol of one data byte.
    u32 Symbol(u8 byte) const;
    // Check symbols of `count` symbols, checks[0] the highest coefficient (all zero when
    // the code is invalid or the message too long).
    void EncodeSymbols(const u32* symbols, u32 count, u32* checks, CODE_FORM_E form = CODE_FORM_TABLE) const;
    // Check bytes of one message of dataSymbols bytes into CheckBytes() bytes.
    bool Encode(const u8* data, u8* out, CODE_FORM_E form = CODE_FORM_TABLE) const;
    // Check bytes of a message of `len` bytes; false, nothing written, when the code is
    // invalid or the message longer than 2^m - 1 - roots symbols.
    bool Encode(const u8* data, u32 len, u8* out, CODE_FORM_E form = CODE_FORM_TABLE) const;
    // The packing of check symbols (checks[0] the highest coefficient) into CheckBytes().
    void Pack(const u32* checks, u8* out) const;

private:
    static constexpr u32 kMaxRoots = 64;

    void Divide(u32* reg, const u32* symbols, u32 count, CODE_FORM_E form) const;

    RsParams m_params;
    BinaryGaloisField m_field;
    bool m_valid = false;
    std::vector<u32> m_generator;
    std::vector<u32> m_generatorLog; // log of g[i]; size - 1 for a zero coefficient
};
