/*
 * Builds a Reed-Solomon generator once, then encodes by polynomial division. The constructor
 * checks the parameters and prepares the generator and its logarithms, and m_valid gates the
 * encoding calls. Encode maps bytes to symbols, runs them through Divide in slices and hands the
 * remainder to Pack; EncodeSymbols stops at the raw remainder. The object is not changed after
 * construction, as the working register belongs to the caller.
 */
#include "badblock/codes/ReedSolomon.h"

#include <cstring>

namespace {

u32 FieldPolynomial(const RsParams& p) {
    return p.polynomial ? p.polynomial : BinaryGaloisField::DefaultPolynomial(p.m);
}

} // namespace

ReedSolomonCode::ReedSolomonCode(const RsParams& params)
    : m_params(params), m_field(params.m, FieldPolynomial(params)) {
    // A failed check leaves m_valid false and the generator empty. The symbolShift test ensures
    // that a shifted byte fits in m bits.
    if (!m_field.Valid() || params.roots == 0 || params.roots > kMaxRoots || params.step == 0 ||
        8 + params.symbolShift > params.m || u64(params.dataSymbols) + params.roots > m_field.Size() - 1)
        return;
    // g(x) grown one root at a time: g <- g * (x + root).
    m_generator.assign(params.roots + 1, 0);
    m_generator[0] = 1;
    for (u32 i = 0; i < params.roots; ++i) {
        // Exponents repeat after size - 1, so the product is formed in 64 bits and reduced before
        // the lookup.
        const u32 root =
            m_field.AlphaFromIndex(u32((u64(params.fcr) + i) * params.step % (m_field.Size() - 1)));
        // Going downwards keeps m_generator[j - 1] at its old value until it is used; the first
        // root turns {1} into {root, 1}.
        for (u32 j = i + 1; j > 0; --j)
            m_generator[j] = m_generator[j - 1] ^ m_field.Mul(m_generator[j], root);
        m_generator[0] = m_field.Mul(m_generator[0], root);
    }
    m_generatorLog.resize(params.roots + 1);
    // Real logarithms end at size - 2, so size - 1 is free to mark a zero coefficient.
    for (u32 i = 0; i <= params.roots; ++i)
        m_generatorLog[i] = m_generator[i] ? m_field.Log(m_generator[i]) : m_field.Size() - 1;
    m_valid = true;
}

u32 ReedSolomonCode::Symbol(u8 byte) const {
    const u32 b = m_params.reverseByteBits ? codes::kReverse8[byte] : byte;
    return b << m_params.symbolShift;
}

// The division register r[0 .. roots-1], r[0] the highest coefficient, carried on over
// `count` more symbols: for each symbol the feedback f = symbol + r[0], then
// r[k] = r[k+1] + f * g[roots-1-k] and the last r = f * g[0].
void ReedSolomonCode::Divide(u32* r, const u32* symbols, u32 count, CODE_FORM_E form) const {
    const u32 n = m_params.roots;
    if (form == CODE_FORM_TABLE) {
        const u16* power = m_field.PowerTable();
        const u16* log = m_field.LogTable();
        const u32 zero = m_field.Size() - 1; // stands for the logarithm of 0
        const u32* glog = m_generatorLog.data();
        for (u32 s = 0; s < count; ++s) {
            // The size is a power of two, so the same constant also masks f to m bits and keeps
            // the log index in range.
            const u32 f = (symbols[s] ^ r[0]) & zero;
            // Zero has no logarithm; with no feedback the step is a plain shift of the register.
            if (f == 0) {
                for (u32 k = 0; k + 1 < n; ++k)
                    r[k] = r[k + 1];
                r[n - 1] = 0;
                continue;
            }
            const u32 lf = log[f];
            // Ascending k reads r[k + 1] before it is overwritten. The log sum is not reduced, so
            // the power table must reach index 2 * (size - 2), which is 2044 for m = 10.
            for (u32 k = 0; k + 1 < n; ++k)
                r[k] = r[k + 1] ^ (glog[n - 1 - k] != zero ? power[lf + glog[n - 1 - k]] : 0u);
            r[n - 1] = glog[0] != zero ? power[lf + glog[0]] : 0u;
        }
    } else {
        const u32 mask = m_field.Size() - 1;
        for (u32 s = 0; s < count; ++s) {
            const u32 f = (symbols[s] ^ r[0]) & mask;
            for (u32 k = 0; k + 1 < n; ++k)
                r[k] = r[k + 1] ^ m_field.Multiply(f, m_generator[n - 1 - k]);
            r[n - 1] = m_field.Multiply(f, m_generator[0]);
        }
    }
}

void ReedSolomonCode::EncodeSymbols(const u32* symbols, u32 count, u32* checks, CODE_FORM_E form) const {
    // Clearing comes first so that a refused message still leaves zeros; checks must hold roots
    // entries.
    std::memset(checks, 0, m_params.roots * sizeof(u32));
    if (m_valid && u64(count) + m_params.roots <= m_field.Size() - 1)
        Divide(checks, symbols, count, form);
}

void ReedSolomonCode::Pack(const u32* checks, u8* out) const {
    const u32 m = m_params.m, n = m_params.roots;
    // The loop only sets one bits, so the zero bits and the padding come from this clearing.
    std::memset(out, 0, CheckBytes());
    u32 pos = m_params.padLeadBits;
    for (u32 i = 0; i < n; ++i) {
        const u32 symbol = checks[m_params.checksLowFirst ? n - 1 - i : i];
        // pos runs on across symbols without byte alignment: with m = 10 and no lead padding, the
        // second symbol starts at stream bit 10.
        for (u32 b = 0; b < m; ++b, ++pos)
            if ((symbol >> (m_params.symbolMsbFirst ? m - 1 - b : b)) & 1u)
                codes::SetStreamBit(out, pos, m_params.packOrder);
    }
}

bool ReedSolomonCode::Encode(const u8* data, u8* out, CODE_FORM_E form) const {
    return Encode(data, m_params.dataSymbols, out, form);
}

bool ReedSolomonCode::Encode(const u8* data, u32 len, u8* out, CODE_FORM_E form) const {
    // The length may differ from dataSymbols up to the field's limit: m = 10 with 8 roots allows
    // 1023 - 8 = 1015 bytes.
    if (!m_valid || u64(len) + m_params.roots > m_field.Size() - 1)
        return false;
    // Symbols in slices, so a message of any length needs no buffer of its own.
    u32 checks[kMaxRoots] = {};
    u32 symbols[64];
    // The register in checks carries over between slices, so the split does not alter the result;
    // 518 bytes take eight slices of 64 and one of 6.
    for (u32 done = 0; done < len;) {
        const u32 take = len - done < 64 ? len - done : 64;
        for (u32 i = 0; i < take; ++i)
            symbols[i] = Symbol(data[done + i]);
        Divide(checks, symbols, take, form);
        done += take;
    }
    Pack(checks, out);
    return true;
}
