/*
 * Computes a CRC by table lookup or bit by bit, for ordinary and for register-fed parameter sets.
 * Compute picks one of four private routines from the set and the requested form. The table
 * routines depend on the alignment the constructor gave m_table: against bit 0 when the input is
 * reflected, against bit 31 otherwise.
 */
#include "badblock/codes/Crc.h"

u32 CrcCode::Compute(const u8* data, u32 len, CODE_FORM_E form) const {
    // A rejected set has no table built, and its width could make the shifts by 32 - w undefined,
    // so it stops here.
    if (!m_valid)
        return 0;
    if (m_params.registerFed)
        return form == CODE_FORM_TABLE ? FedTable(data, len) : FedBitSerial(data, len);
    return form == CODE_FORM_TABLE ? Table(data, len) : BitSerial(data, len);
}

u32 CrcCode::Table(const u8* data, u32 len) const {
    const u32 w = m_params.width;
    u32 r;
    if (m_params.reflectIn) {
        r = codes::Reflect(m_params.init & Mask(), w);
        for (u32 i = 0; i < len; ++i)
            r = (w > 8 ? r >> 8 : 0) ^ m_table[(r ^ data[i]) & 0xFFu];
        // The loop leaves the register already reflected, so here it is the unreflected output
        // that needs turning round.
        if (!m_params.reflectOut)
            r = codes::Reflect(r, w);
    } else {
        // Left alignment keeps the next bits to leave in the top byte at every width: for width
        // 16, 0xFFFF becomes 0xFFFF0000.
        r = (m_params.init & Mask()) << (32 - w);
        for (u32 i = 0; i < len; ++i)
            r = (r << 8) ^ m_table[(r >> 24) ^ data[i]];
        r >>= 32 - w;
        if (m_params.reflectOut)
            r = codes::Reflect(r, w);
    }
    return (r ^ m_params.xorOut) & Mask();
}

// The definition: the register unreflected, each data bit (bit 0 first when the input is
// reflected) against its top bit.
u32 CrcCode::BitSerial(const u8* data, u32 len) const {
    const u32 w = m_params.width, mask = Mask(), poly = m_params.polynomial & mask;
    u32 r = m_params.init & mask;
    for (u32 i = 0; i < len * 8; ++i) {
        const u32 bit =
            codes::StreamBit(data, i, m_params.reflectIn ? BIT_ORDER_LSB_FIRST : BIT_ORDER_MSB_FIRST);
        const u32 feedback = ((r >> (w - 1)) ^ bit) & 1u;
        r = (r << 1) & mask;
        if (feedback)
            r ^= poly;
    }
    if (m_params.reflectOut)
        r = codes::Reflect(r, w);
    return (r ^ m_params.xorOut) & mask;
}

// A message shorter than the register only loads it: the result is its bytes then.
u32 CrcCode::FedTable(const u8* data, u32 len) const {
    const u32 w = m_params.width, head = w / 8;
    u32 r = 0;
    u32 i = 0;
    for (; i < len && i < head; ++i)
        r = (r << 8) | data[i];
    if (i < head)
        return r;
    r = (r ^ (m_params.init & Mask())) << (32 - w);
    // Each new byte fills the register's lowest byte, while the byte pushed off the top comes back
    // as its remainder from the table.
    for (; i < len; ++i)
        r = m_table[r >> 24] ^ ((r << 8) | (u32(data[i]) << (32 - w)));
    return ((r >> (32 - w)) ^ m_params.xorOut) & Mask();
}

u32 CrcCode::FedBitSerial(const u8* data, u32 len) const {
    const u32 w = m_params.width, head = w / 8, mask = Mask();
    u32 r = 0;
    u32 i = 0;
    for (; i < len && i < head; ++i)
        r = (r << 8) | data[i];
    if (i < head)
        return r;
    r = (r ^ m_params.init) & mask;
    for (u32 b = head * 8; b < len * 8; ++b) {
        const u32 top = (r >> (w - 1)) & 1u;
        r = ((r << 1) | codes::StreamBit(data, b, BIT_ORDER_MSB_FIRST)) & mask;
        if (top)
            r ^= m_params.polynomial & mask;
    }
    return (r ^ m_params.xorOut) & mask;
}
