// Byte lanes of a 32-bit register slot on the big-endian bus: an access of width
// 1, 2 or 4 at byte offset 0-3 of the slot sees these bytes of the slot's word.
// A 16-bit register sits in the slot's upper half, at the slot's own address.
#pragma once

#include <cstdint>

namespace sim {

constexpr std::uint32_t LaneMask(unsigned width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

constexpr unsigned LaneShift(unsigned offset, unsigned width) {
    return 8 * (4 - offset - width);
}

// The value an access of `width` bytes at `offset` in the slot reads.
constexpr std::uint32_t SlotExtract(std::uint32_t word, unsigned offset, unsigned width) {
    return (word >> LaneShift(offset, width)) & LaneMask(width);
}

// The slot's word after an access of `width` bytes at `offset` wrote `value`.
constexpr std::uint32_t SlotMerge(std::uint32_t word, unsigned offset, unsigned width, std::uint32_t value) {
    std::uint32_t mask = LaneMask(width) << LaneShift(offset, width);
    return (word & ~mask) | ((value << LaneShift(offset, width)) & mask);
}

} // namespace sim
