/*
 * Computes check values for boot pages. Imx28PageParity walks the pieces and has BCH_8bits_m13
 * write each parity behind its data, with one shared code object built on first use. The byte
 * parity and the checksum work independently of that path.
 */
#include "badblock/codes/Imx28BootCodes.h"

#include "badblock/codes/CodeSets.h"

const BchCode& Imx28BchCode() {
    static const BchCode code(BchParams{13, 0x201B, nullptr, 0, 8, false,
                                        (kImx28MetaBytes + kImx28PieceBytes) * 8, BIT_ORDER_LSB_FIRST, false,
                                        BIT_ORDER_LSB_FIRST, false});
    return code;
}

void BCH_8bits_m13(const u8* data, u8* parity, u32 offset, CODE_FORM_E form) {
    // The message then starts before the pointer, so the 10 bytes ahead of data must be readable.
    if (offset == 0)
        Imx28BchCode().Encode(data - kImx28MetaBytes, parity, form);
    else
        Imx28BchCode().Encode(data, kImx28PieceBytes * 8, parity, form);
}

void Imx28PageParity(u8* page, u32 pageBytes, CODE_FORM_E form) {
    const u32 pieces = pageBytes / kImx28PieceBytes;
    for (u32 l = 0; l < pieces; ++l) {
        const u32 at = kImx28MetaBytes + kImx28PieceStride * l;
        // A 2048-byte page counts 4 pieces, but the last would span 1585 to 2110, so three get
        // parity.
        if (at + kImx28PieceStride > pageBytes)
            return;
        // Piece 0 has at = 10, so 0 is passed instead to select the message with the metadata.
        BCH_8bits_m13(page + at, page + at + kImx28PieceBytes, l == 0 ? 0 : at, form);
    }
}

namespace {

u32 Bit(u8 d, u32 k) {
    return (d >> k) & 1u;
}

} // namespace

// Data bits combine by XOR: 0x01 feeds result bits 2, 3 and 4 and gives 0x1C.
u8 Imx28FcbParity(u8 d) {
    const u32 b0 = Bit(d, 6) ^ Bit(d, 5) ^ Bit(d, 3) ^ Bit(d, 2);
    const u32 b1 = Bit(d, 7) ^ Bit(d, 5) ^ Bit(d, 4) ^ Bit(d, 2) ^ Bit(d, 1);
    const u32 b2 = Bit(d, 7) ^ Bit(d, 6) ^ Bit(d, 5) ^ Bit(d, 1) ^ Bit(d, 0);
    const u32 b3 = Bit(d, 7) ^ Bit(d, 4) ^ Bit(d, 3) ^ Bit(d, 0);
    const u32 b4 = Bit(d, 6) ^ Bit(d, 4) ^ Bit(d, 3) ^ Bit(d, 2) ^ Bit(d, 1) ^ Bit(d, 0);
    return u8(b0 | b1 << 1 | b2 << 2 | b3 << 3 | b4 << 4);
}

u32 Imx28CheckSum(const u8* page, u32 first, u32 count) {
    return ~ByteSum32(page + first, count);
}
