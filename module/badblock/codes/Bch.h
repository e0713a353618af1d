// Binary BCH encoder: the parity of a message is the remainder of M(x) * x^deg divided by
// the generator g(x). One table-driven encoder for every parameter set, in the manner of
// a byte-wise CRC: a register of ceil(deg / 8) bytes and a table of 256 rows, row v being
// v(x) * x^deg mod g(x). When deg is not a multiple of 8 the register carries the
// remainder left-aligned (times x^pad), so the byte step stays the same.
//
// The code objects of the named sets are built once and shared (CodeSets.h); a scheme
// never keeps one of its own.
#pragma once

#include "badblock/codes/CodeTypes.h"

#include <vector>

struct BchParams {
    u32 m;          // field GF(2^m)
    u32 polynomial; // its primitive polynomial; 0 = the default one (BinaryGaloisField)
    // The generator: either given, as bytes from the x^deg coefficient down to x^0,
    // right-aligned (the first byte holds x^deg in its highest set bit) ...
    const u8* generator;
    u32 generatorBytes;
    // ... or, when generator is null, the product of the distinct minimal polynomials of
    // alpha^1 .. alpha^(2t); times (x + 1) when extraParity is set.
    u32 t;
    bool extraParity;
    u32 messageBits;         // bits of one message
    BIT_ORDER_E inputOrder;  // which bit of a data byte is the higher coefficient
    bool remainderLowFirst;  // parity stream from x^0 up instead of from x^(deg-1) down
    BIT_ORDER_E outputOrder; // how the parity stream fills its bytes
    bool padLeads;           // the pad bits of a deg not a multiple of 8 lead the stream
};

class BchCode {
public:
    explicit BchCode(const BchParams& params);

    // False when the field or the generator cannot be built, or the message does not fit
    // the code's length 2^m - 1; an invalid code encodes nothing.
    bool Valid() const { return m_degree != 0; }
    u32 Degree() const { return m_degree; }
    u32 ParityBytes() const { return m_rowBytes; }
    u32 MessageBits() const { return m_params.messageBits; }
    const BchParams& Params() const { return m_params; }

    // g(x) as (deg + 8) / 8 bytes, x^deg down to x^0, right-aligned.
    std::vector<u8> GeneratorBytes() const;
    // The 256 rows of ParityBytes() bytes: row v = v(x) * x^deg mod g(x), x^(deg-1) first,
    // most significant bit first, left-aligned.
    const u8* Table() const { return m_table.data(); }

    // The parity of one message of MessageBits() bits into ParityBytes() bytes.
    bool Encode(const u8* data, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE) const;
    // The parity of a message of `bits` bits; false, nothing written, when the code is
    // invalid or the message longer than 2^m - 1 - deg bits.
    bool Encode(const u8* data, u32 bits, u8* parity, CODE_FORM_E form = CODE_FORM_TABLE) const;

private:
    void ShiftInBit(u8* reg, u32 bit) const;
    void Output(const u8* reg, u8* parity) const;

    BchParams m_params;
    u32 m_degree = 0;
    u32 m_rowBytes = 0;
    std::vector<u8> m_low;   // g(x) below x^deg, left-aligned in m_rowBytes bytes
    std::vector<u8> m_table; // 256 rows of m_rowBytes
};

// The byte step: for each data byte (its bit 7 the higher coefficient) the register's
// first byte is taken out, the register moves up one byte and takes table row (taken-out
// byte XOR data byte).
void BchTableSteps(const u8* table, u32 rowBytes, const u8* data, u32 len, u8* reg);
