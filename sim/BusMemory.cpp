#include "BusMemory.h"

#include <algorithm>

namespace sim {

std::uint32_t BusMemory::Read(std::uint32_t offset, unsigned width) const {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | m_bytes[offset + i];
    return value;
}

void BusMemory::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    for (unsigned i = width; i-- > 0; value >>= 8)
        m_bytes[offset + i] = std::uint8_t(value);
}

void BusMemory::Fill(std::uint8_t value) {
    std::fill(m_bytes.begin(), m_bytes.end(), value);
}

} // namespace sim
