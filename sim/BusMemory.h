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
    std::uint32_t Read(std::uint32_t offset, unsigned width) const;
    void Write(std::uint32_t offset, unsigned width, std::uint32_t value);
    void Fill(std::uint8_t value);

    // For the controller's own engines (state machine, streamer), which move page
    // data without bus accesses.
    std::uint8_t* Bytes() { return m_bytes.data(); }
    const std::uint8_t* Bytes() const { return m_bytes.data(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace sim
