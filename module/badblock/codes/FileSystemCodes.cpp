#include "badblock/codes/FileSystemCodes.h"

namespace {

template <size_t N> constexpr HammingPlacement Placement(const HammingPair (&pairs)[N], u32 complement) {
    HammingPlacement p{};
    p.pairs = pairs;
    p.count = u32(N);
    p.complement = complement;
    return p;
}

} // namespace

// ---- Hamming: the FlashFX map page's sector code ------------------------------------------

namespace {
// {bit k of n = 8 * byte + bit, output bit for k clear, output bit for k set}
constexpr HammingPair kDclEccPairs[] = {{0, 0, 1},    {1, 2, 3},    {2, 4, 5},    {3, 6, 7},
                                        {4, 8, 9},    {5, 10, 11},  {6, 12, 13},  {7, 14, 15},
                                        {8, 16, 17},  {9, 18, 19},  {10, 20, 21}, {11, 22, 23},
                                        {12, 24, 25}, {13, 26, 27}, {14, 28, 29}, {15, 30, 31}};
} // namespace

constexpr HammingPlacement kDclEccPlacement = Placement(kDclEccPairs, 0xFFFFFFFF);

u32 DclEccGenerate(const u8* data, u32 len, CODE_FORM_E form) {
    return HammingCode(kDclEccPlacement, data, len, form);
}
