#include "Bch18Page.h"

#include "badblock/codes/CodeSets.h"

#include <cstring>

namespace Bch18Page {

namespace {

// From the last piece down, so a piece is moved only after the one above it has left.
void Lay(u8* page, u32 pieces) {
    for (u32 c = pieces; c-- > 0;) {
        u8 parity[kParityBytes];
        Ecc_bch_1kIn_Out32Byte(page + kPieceBytes * c, parity);
        std::memmove(page + kStride * c, page + kPieceBytes * c, kPieceBytes);
        std::memcpy(page + kStride * c + kPieceBytes, parity, kParityBytes);
    }
}

} // namespace

bool GenEccReConstruct(u8* page, u32 pageBytes) {
    if (!page || pageBytes < 2 * kStride)
        return false;
    Lay(page, 2);
    return true;
}

bool CalculateECC(u8* page, u32 mainBytes, u32 pageBytes) {
    const u32 pieces = mainBytes / kPieceBytes;
    if (!page || u64(pieces) * kStride > pageBytes)
        return false;
    Lay(page, pieces);
    std::memset(page + pieces * kStride, 0xFF, pageBytes - pieces * kStride);
    return true;
}

} // namespace Bch18Page
