/*
 * Overwrites every byte with one value, leaving the size unchanged.
 */
#include "BusMemory.h"

#include <algorithm>

namespace sim {

void BusMemory::Fill(std::uint8_t value) {
    std::fill(m_bytes.begin(), m_bytes.end(), value);
}

} // namespace sim
