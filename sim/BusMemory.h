// Plain memory on the big-endian bus (page buffers, address slots, bit-error
// records, streaming block RAM): what was written reads back, byte for byte.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class BusMemory {
public:
    explicit BusMemory(std::uint32_t size) : m_bytes(size, 0) {}

    std::uint32_t Size() const { return std::uint32_t(m_bytes.size()); }
    // True when an access of `width` bytes at `offset` lies wholly inside.
    bool Holds(std::uint32_t offset, unsigned width) const {
        return offset < m_bytes.size() && width <= m_bytes.size() - offset;
    }
    // Big-endian, `width` 1, 2 or 4; the caller has checked Holds. Inline: the
    // processor's memory tests make millions of these at every power-up.
    std::uint32_t Read(std::uint32_t offset, unsigned width) const {
        const std::uint8_t* p = m_bytes.data() + offset;
        if (width == 4)
            return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | p[i];
        return value;
    }
    void Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
        std::uint8_t* p = m_bytes.data() + offset;
        if (width == 4) {
            p[0] = std::uint8_t(value >> 24);
            p[1] = std::uint8_t(value >> 16);
            p[2] = std::uint8_t(value >> 8);
            p[3] = std::uint8_t(value);
            return;
        }
        for (unsigned i = width; i-- > 0; value >>= 8)
            p[i] = std::uint8_t(value);
    }
    void Fill(std::uint8_t value);

    // For the controller's own engines (state machine, streamer), which move page
    // data without bus accesses.
    std::uint8_t* Bytes() { return m_bytes.data(); }
    const std::uint8_t* Bytes() const { return m_bytes.data(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace sim
