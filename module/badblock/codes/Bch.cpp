#include "badblock/codes/Bch.h"

#include "badblock/codes/GaloisField.h"

#include <cstring>

namespace {

constexpr u32 kMaxRowBytes = 64; // generators up to degree 512

// GF(2) polynomials while the generator is built: one entry per coefficient, x^0 first.
using Poly2 = std::vector<u8>;

Poly2 Times(const Poly2& a, const Poly2& b) {
    Poly2 r(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i])
            for (size_t j = 0; j < b.size(); ++j)
                r[i + j] ^= b[j];
    return r;
}

// The product of the minimal polynomials of alpha^1 .. alpha^(2t), each taken once: the
// minimal polynomial of alpha^i is the product of (x + alpha^c) over the cyclotomic coset
// c = i, 2i, 4i, ... mod 2^m - 1. Empty when a product leaves GF(2).
Poly2 GeneratorFromRoots(const BinaryGaloisField& f, u32 t) {
    const u32 n = f.Size() - 1;
    std::vector<u8> taken(n, 0);
    Poly2 g(1, 1);
    for (u32 i = 1; i <= 2 * t; ++i) {
        const u32 e = i % n;
        if (taken[e])
            continue;
        std::vector<u32> minimal(1, 1); // coefficients in GF(2^m), x^0 first
        u32 c = e;
        do {
            taken[c] = 1;
            const u32 root = f.AlphaFromIndex(c);
            minimal.push_back(0);
            for (size_t k = minimal.size() - 1; k > 0; --k)
                minimal[k] = minimal[k - 1] ^ f.Mul(minimal[k], root);
            minimal[0] = f.Mul(minimal[0], root);
            c = (c * 2) % n;
        } while (c != e);
        Poly2 m2(minimal.size());
        for (size_t k = 0; k < minimal.size(); ++k) {
            if (minimal[k] > 1)
                return Poly2();
            m2[k] = u8(minimal[k]);
        }
        g = Times(g, m2);
    }
    return g;
}

} // namespace

BchCode::BchCode(const BchParams& params) : m_params(params) {
    const BinaryGaloisField field(
        params.m, params.polynomial ? params.polynomial : BinaryGaloisField::DefaultPolynomial(params.m));
    if (!field.Valid())
        return;
    Poly2 g;
    if (params.generator) {
        for (u32 i = params.generatorBytes; i-- > 0;)
            for (u32 k = 0; k < 8; ++k)
                g.push_back(u8((params.generator[i] >> k) & 1u));
        while (!g.empty() && !g.back())
            g.pop_back();
    } else if (params.t > 0) {
        g = GeneratorFromRoots(field, params.t);
    }
    if (!g.empty() && params.extraParity)
        g = Times(g, Poly2{1, 1});
    if (g.size() < 2 || g.size() - 1 > 8 * kMaxRowBytes ||
        u64(params.messageBits) + (g.size() - 1) > field.Size() - 1)
        return;
    m_degree = u32(g.size() - 1);
    m_rowBytes = (m_degree + 7) / 8;
    m_low.assign(m_rowBytes, 0);
    for (u32 e = 0; e < m_degree; ++e)
        if (g[e]) {
            const u32 pos = m_degree - 1 - e; // left-aligned bit position, x^(deg-1) first
            m_low[pos / 8] = u8(m_low[pos / 8] | (0x80u >> (pos % 8)));
        }

    // Row v: v(x) * x^deg mod g(x), from the bit-serial register.
    m_table.assign(256 * size_t(m_rowBytes), 0);
    std::vector<u8> reg(m_rowBytes);
    for (u32 v = 0; v < 256; ++v) {
        std::fill(reg.begin(), reg.end(), 0);
        for (u32 k = 0; k < 8; ++k)
            ShiftInBit(reg.data(), (v >> (7 - k)) & 1u);
        std::memcpy(&m_table[v * size_t(m_rowBytes)], reg.data(), m_rowBytes);
    }
}

std::vector<u8> BchCode::GeneratorBytes() const {
    std::vector<u8> out((m_degree + 8) / 8, 0);
    if (!Valid())
        return out;
    const u32 bytes = u32(out.size());
    auto set = [&](u32 e) { out[bytes - 1 - e / 8] = u8(out[bytes - 1 - e / 8] | (1u << (e % 8))); };
    set(m_degree);
    for (u32 e = 0; e < m_degree; ++e) {
        const u32 pos = m_degree - 1 - e;
        if ((m_low[pos / 8] << (pos % 8)) & 0x80u)
            set(e);
    }
    return out;
}

// One message bit into the left-aligned register: feedback = the bit leaving the top
// XOR the input bit; the register moves up one bit and takes g(x) when the feedback is 1.
void BchCode::ShiftInBit(u8* reg, u32 bit) const {
    const u32 feedback = ((reg[0] >> 7) ^ bit) & 1u;
    for (u32 i = 0; i + 1 < m_rowBytes; ++i)
        reg[i] = u8((reg[i] << 1) | (reg[i + 1] >> 7));
    reg[m_rowBytes - 1] = u8(reg[m_rowBytes - 1] << 1);
    if (feedback)
        for (u32 i = 0; i < m_rowBytes; ++i)
            reg[i] ^= m_low[i];
}

void BchTableSteps(const u8* table, u32 rowBytes, const u8* data, u32 len, u8* reg) {
    for (u32 n = 0; n < len; ++n) {
        const u8* row = table + (reg[0] ^ data[n]) * size_t(rowBytes);
        for (u32 i = 0; i + 1 < rowBytes; ++i)
            reg[i] = reg[i + 1] ^ row[i];
        reg[rowBytes - 1] = row[rowBytes - 1];
    }
}

bool BchCode::Encode(const u8* data, u8* parity, CODE_FORM_E form) const {
    return Encode(data, m_params.messageBits, parity, form);
}

bool BchCode::Encode(const u8* data, u32 bits, u8* parity, CODE_FORM_E form) const {
    if (!Valid() || u64(bits) + m_degree > (u64(1) << m_params.m) - 1)
        return false;
    const bool lsbIn = m_params.inputOrder == BIT_ORDER_LSB_FIRST;
    u8 reg[kMaxRowBytes] = {};
    const u32 whole = bits / 8;
    u32 done = 0;
    if (form == CODE_FORM_TABLE) {
        if (!lsbIn) {
            BchTableSteps(m_table.data(), m_rowBytes, data, whole, reg);
        } else {
            // The table steps take bit 7 first; turn each byte round on the way in.
            u8 chunk[64];
            for (u32 n = 0; n < whole;) {
                const u32 take = whole - n < sizeof chunk ? whole - n : u32(sizeof chunk);
                for (u32 i = 0; i < take; ++i)
                    chunk[i] = codes::kReverse8[data[n + i]];
                BchTableSteps(m_table.data(), m_rowBytes, chunk, take, reg);
                n += take;
            }
        }
        done = whole * 8;
    }
    for (u32 i = done; i < bits; ++i)
        ShiftInBit(reg, codes::StreamBit(data, i, m_params.inputOrder));
    Output(reg, parity);
    return true;
}

// The register holds the remainder x^(deg-1) first, most significant bit first,
// left-aligned; lay it out in the set's order.
void BchCode::Output(const u8* reg, u8* parity) const {
    const bool plain = !m_params.remainderLowFirst && m_params.outputOrder == BIT_ORDER_MSB_FIRST;
    const u32 pad = 8 * m_rowBytes - m_degree;
    if (plain && (!m_params.padLeads || pad == 0)) {
        std::memcpy(parity, reg, m_rowBytes);
        return;
    }
    std::memset(parity, 0, m_rowBytes);
    const u32 lead = m_params.padLeads ? pad : 0;
    for (u32 j = 0; j < m_degree; ++j) {
        // j-th bit of the parity stream: coefficient x^(deg-1-j), or x^j from the low end.
        const u32 pos = m_params.remainderLowFirst ? m_degree - 1 - j : j;
        if (codes::StreamBit(reg, pos, BIT_ORDER_MSB_FIRST))
            codes::SetStreamBit(parity, lead + j, m_params.outputOrder);
    }
}
