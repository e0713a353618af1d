// GF(2^m) for m = 2 to 16: the field of the Reed-Solomon and BCH codes. Elements are
// polynomials over GF(2) held as bit patterns (bit i = coefficient of x^i); alpha is the
// element x. The power and logarithm tables of a field are built once, the first time
// any object asks for that field, and shared by all of them: an object holds only its
// three numbers and a pointer to the tables, so copying one by value is cheap and gives
// the same field.
#pragma once

#include "Types.h"

class BinaryGaloisField {
public:
    // The field with the primitive polynomial of degree m from the list below.
    explicit BinaryGaloisField(u32 m);
    // The field with another primitive polynomial of degree m (bit i = coefficient of x^i).
    BinaryGaloisField(u32 m, u32 polynomial);

    // The list: m 2: 0x7, 3: 0xB, 4: 0x13, 5: 0x25, 6: 0x43, 7: 0x89, 8: 0x11D, 9: 0x211,
    // 10: 0x409, 11: 0x805, 12: 0x1053, 13: 0x201B, 14: 0x4443, 15: 0x8003, 16: 0x1100B;
    // 0 for any other m.
    static u32 DefaultPolynomial(u32 m);

    // False when m is outside 2..16 or the polynomial is not primitive of degree m; such a
    // field has size 0 and every table operation answers 0.
    bool Valid() const { return m_tables != nullptr; }
    u32 Polynomial() const { return m_polynomial; }
    u32 Base() const { return m_base; }
    u32 Size() const { return m_size; }
    u32 Degree() const { return Order(m_polynomial); }

    // The carry-less product of the low 16 bits of a with b, reduced modulo the field
    // polynomial from the highest set bit down: the definition, one bit at a time.
    u32 Multiply(u32 a, u32 b) const;
    // The same product of two field elements through the tables.
    u32 Mul(u32 a, u32 b) const;
    // alpha^(i mod (size - 1)).
    u32 AlphaFromIndex(u32 i) const;
    // The logarithm of a non-zero element (0 for 0).
    u32 Log(u32 v) const;
    // The index of the highest set bit of v (0 for 0 and 1).
    static u32 Order(u32 v);

    // size entries: entry i = alpha^i; the last, alpha^(size - 1), is 1 again. The table
    // goes on beyond size (alpha^(size - 1 + i) = alpha^i) for size - 1 more entries, so
    // the sum of two logarithms indexes it directly.
    const u16* PowerTable() const;
    // size entries: entry v = log of v for v = 1 .. size - 1; entry 0 is 0.
    const u16* LogTable() const;

private:
    struct Tables;
    static const Tables* SharedTables(u32 m, u32 polynomial);

    u32 m_polynomial;
    u32 m_base;
    u32 m_size;
    const Tables* m_tables;
};
