// The host's image: bytes a test hands over, or a source nandhost reads as needed.
#pragma once

#include "ImageSource.h"

#include <cstring>
#include <memory>
#include <vector>

namespace sim {

class HostImage final : public ImageSource {
public:
    void SetBytes(std::vector<std::uint8_t> bytes) {
        m_bytes = std::move(bytes);
        m_source.reset();
    }
    void SetSource(std::unique_ptr<const ImageSource> source) {
        m_bytes = std::vector<std::uint8_t>();
        m_source = std::move(source);
    }
    // The bytes SetBytes gave (empty with a source).
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

    std::uint64_t Size() const override { return m_source ? m_source->Size() : m_bytes.size(); }
    void Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
        if (m_source)
            m_source->Read(offset, out, n);
        else if (n != 0)
            std::memcpy(out, m_bytes.data() + offset, n);
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::unique_ptr<const ImageSource> m_source;
};

} // namespace sim
