// Where the host reads the job's image from: pages with their spare bytes, as the host
// hands them out. nandhost reads its image file window by window instead of holding it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Bytes [offset, offset + n) into out; the range lies inside Size().
    virtual void Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const = 0;
};

} // namespace sim
