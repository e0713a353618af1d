// A whole-device image that carries data only at its start and at its top: the blocks in
// between are a hole of the file (never selected by the schemes that use it), so a job can
// reach the device's top blocks through the image without writing the device's size.
#pragma once

#include "DumpBytes.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace hosttest {

struct SparseImage {
    std::vector<std::uint8_t> pattern; // the data blocks: first `low` at the start, the rest at the top
    std::uint32_t low = 0;
    std::uint32_t total = 2048; // the image's blocks

    std::uint32_t High() const { return std::uint32_t(pattern.size() / kDumpBlockBytes) - low; }
    // Image block b's pattern block, or -1 inside the hole.
    std::int64_t PatternBlock(std::uint32_t b) const {
        if (b < low)
            return b;
        if (b >= total - High())
            return std::int64_t(low) + (b - (total - High()));
        return -1;
    }
    // The bytes of image block b's page (zeros inside the hole, as the file reads there).
    std::vector<std::uint8_t> Page(std::uint32_t b, std::uint32_t page) const {
        const std::int64_t p = PatternBlock(b);
        if (p < 0)
            return std::vector<std::uint8_t>(kDumpPageBytes, 0x00);
        const auto at =
            pattern.begin() + std::ptrdiff_t(std::size_t(p) * kDumpBlockBytes + page * kDumpPageBytes);
        return std::vector<std::uint8_t>(at, at + std::ptrdiff_t(kDumpPageBytes));
    }
    void Write(const std::filesystem::path& file) const {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(pattern.data()), std::streamsize(low * kDumpBlockBytes));
        f.seekp(std::streamoff(total - High()) * std::streamoff(kDumpBlockBytes));
        f.write(reinterpret_cast<const char*>(pattern.data() + low * kDumpBlockBytes),
                std::streamsize(High() * kDumpBlockBytes));
    }
};

} // namespace hosttest
