/*
 * Does arithmetic in GF(2^m), mostly through power and logarithm tables shared between objects. A
 * constructor checks the degree, then SharedTables finds the field or builds it. If either step
 * rejects the polynomial, the object keeps a null table pointer and size 0, which the lookups test
 * first. Multiply needs only the polynomial.
 */
#include "badblock/codes/GaloisField.h"

#include <forward_list>
#include <vector>

struct BinaryGaloisField::Tables {
    u32 m;
    u32 polynomial;
    bool primitive;
    // Long enough for the sum of two logarithms without a modulo: for m = 4 the largest sum is 14
    // + 14 = 28, within 31 entries.
    std::vector<u16> power; // 2 * size - 1 entries
    std::vector<u16> log;   // size entries

    Tables(u32 degree, u32 poly) : m(degree), polynomial(poly), primitive(true) {
        const u32 size = 1u << m;
        power.assign(2 * size - 1, 0);
        log.assign(size, 0);
        u32 x = 1;
        for (u32 i = 0; i < size - 1; ++i) {
            if (i > 0 && x == 1)
                primitive = false; // alpha's order is smaller than size - 1
            power[i] = u16(x);
            log[x] = u16(i);
            x <<= 1;
            if (x & size)
                x ^= polynomial;
        }
        // Catches a sequence that never returns to 1: with m = 2 and polynomial 4, x runs 1, 2, 0
        // and stays 0.
        if (x != 1)
            primitive = false;
        for (u32 i = size - 1; i < 2 * size - 1; ++i)
            power[i] = power[i - (size - 1)];
    }
};

u32 BinaryGaloisField::DefaultPolynomial(u32 m) {
    static const u32 kList[17] = {0,     0,     0x7,   0xB,    0x13,   0x25,   0x43,   0x89,   0x11D,
                                  0x211, 0x409, 0x805, 0x1053, 0x201B, 0x4443, 0x8003, 0x1100B};
    return m < 17 ? kList[m] : 0;
}

// One set of tables per field for the life of the module; a field is built the first
// time it is asked for and never changes after. No lock: the module's scheme code runs in
// the algorithm process alone, one host call at a time.
const BinaryGaloisField::Tables* BinaryGaloisField::SharedTables(u32 m, u32 polynomial) {
    static std::forward_list<Tables> fields; // elements never move
    // Fields found not primitive stay in the list too, so asking again returns null without
    // rebuilding them.
    for (const Tables& t : fields)
        if (t.m == m && t.polynomial == polynomial)
            return t.primitive ? &t : nullptr;
    fields.emplace_front(m, polynomial);
    return fields.front().primitive ? &fields.front() : nullptr;
}

BinaryGaloisField::BinaryGaloisField(u32 m) : BinaryGaloisField(m, DefaultPolynomial(m)) {}

BinaryGaloisField::BinaryGaloisField(u32 m, u32 polynomial)
    : m_polynomial(polynomial), m_base(2), m_size(0), m_tables(nullptr) {
    if (m < 2 || m > 16 || Order(polynomial) != m || polynomial >= (2u << m))
        return;
    m_tables = SharedTables(m, polynomial);
    if (m_tables)
        m_size = 1u << m;
}

u32 BinaryGaloisField::Multiply(u32 a, u32 b) const {
    u64 product = 0;
    const u64 wide = a & 0xFFFFu;
    for (u32 k = 0; k < 32; ++k)
        if ((b >> k) & 1u)
            product ^= wide << k;
    const u32 degree = Degree();
    if (degree == 0)
        return u32(product);
    // Each step clears the current bit and changes only lower ones, so one downward pass is
    // enough. With polynomial 0x13, 8 times 2 gives 0x10, then 0x10 ^ 0x13 = 3.
    for (u32 bit = 47; bit >= degree; --bit)
        if ((product >> bit) & 1u)
            product ^= u64(m_polynomial) << (bit - degree);
    return u32(product);
}

u32 BinaryGaloisField::Mul(u32 a, u32 b) const {
    // Zero has no logarithm; its table entry is 0, the same as for 1, so it must be caught before
    // the lookup.
    if (!m_tables || a == 0 || b == 0 || a >= m_size || b >= m_size)
        return 0;
    return m_tables->power[m_tables->log[a] + m_tables->log[b]];
}

u32 BinaryGaloisField::AlphaFromIndex(u32 i) const {
    return m_tables ? m_tables->power[i % (m_size - 1)] : 0;
}

u32 BinaryGaloisField::Log(u32 v) const {
    return m_tables && v < m_size ? m_tables->log[v] : 0;
}

u32 BinaryGaloisField::Order(u32 v) {
    u32 order = 0;
    while (v >>= 1)
        ++order;
    return order;
}

const u16* BinaryGaloisField::PowerTable() const {
    return m_tables ? m_tables->power.data() : nullptr;
}

const u16* BinaryGaloisField::LogTable() const {
    return m_tables ? m_tables->log.data() : nullptr;
}
