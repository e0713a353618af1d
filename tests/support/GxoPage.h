// The "BBM GXO" table page as a model written from its layout: header with its byte sums,
// the 340-byte bad-block table (0xFF unless given), the 340-entry spare-block table
// (0xFFFF unless given, little-endian), 0xFF to the end of the main area; in the spare area
// "BM", the length 1052, each 512-byte sector's complemented Hamming code at 2 + stride x
// sector and the 16-bit sum of the rest at its end. Shared by the bench and nandhost tests.
#pragma once

#include "ByteOrder.h"
#include "badblock/EccGen.h"

#include <cstdint>
#include <map>
#include <vector>

namespace gxotest {

inline std::uint32_t ByteSum(const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < n; ++k)
        sum += p[k];
    return sum;
}

inline std::vector<std::uint8_t> ModelPage(std::uint32_t mainBytes, std::uint32_t spareBytes,
                                           const std::map<std::uint32_t, std::uint8_t>& bbt,
                                           const std::map<std::uint32_t, std::uint16_t>& sbt) {
    std::vector<std::uint8_t> p(mainBytes + spareBytes, 0xFF);
    for (std::uint32_t b = 0; b < 340; ++b) {
        p[32 + b] = bbt.count(b) ? bbt.at(b) : 0xFF;
        StoreLE16(&p[372 + 2 * b], sbt.count(b) ? sbt.at(b) : 0xFFFF);
    }
    const std::uint8_t head[20] = {0x42, 0x42, 0x4D, 0x00, 32, 0, 0,    0,    0x74, 0x01,
                                   0,    0,    0x54, 0x01, 50, 0, 0x04, 0x01, 60,   0};
    std::copy(head, head + 20, p.begin());
    StoreLE32(&p[20], ByteSum(&p[32], 340));
    StoreLE32(&p[24], ByteSum(&p[372], 680));
    StoreLE32(&p[28], ByteSum(&p[0], 28));
    std::uint8_t* spare = &p[mainBytes];
    const std::uint32_t sectors = mainBytes / 512, stride = spareBytes / sectors;
    spare[6] = 0x42;
    spare[7] = 0x4D;
    spare[8] = spare[9] = 0;
    StoreLE32(spare + 12, 1052);
    for (std::uint32_t i = 0; i < sectors; ++i)
        EccGen_S(&p[512 * i], spare + 2 + stride * i);
    StoreLE16(spare + spareBytes - 2, std::uint16_t(ByteSum(spare, spareBytes - 2)));
    return p;
}

} // namespace gxotest
