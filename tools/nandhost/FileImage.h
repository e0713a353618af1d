// The job's image file, read window by window as the host hands the image out: a
// whole-device image is never held in memory. A "main" image (2048-byte pages) reads
// with 128 spare bytes of 0xFF after every page, a last partial page filled up with
// 0xFF first.
#pragma once

#include "sim/ImageSource.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace nandhost {

class FileImage final : public sim::ImageSource {
public:
    // The file must be open and hold fileBytes bytes.
    FileImage(const std::filesystem::path& path, std::uint64_t fileBytes, bool mainLayout);

    std::uint64_t Size() const override { return m_size; }
    void Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override;

private:
    // File bytes [from, from + n) into out; what the file no longer holds reads 0xFF.
    void ReadFile(std::uint64_t from, std::uint8_t* out, std::size_t n) const;

    // The last piece read from the file: a "main" image is asked for page by page (its
    // spare bytes lie between), and one read serves a window's pages.
    static constexpr std::size_t kReadAhead = 256 * 1024;
    mutable std::vector<std::uint8_t> m_ahead;
    mutable std::uint64_t m_aheadFrom = 0;

    std::uint64_t m_fileBytes;
    bool m_main;
    std::uint64_t m_size;
    mutable std::ifstream m_in;
    mutable std::mutex m_mutex; // the stream and the window reads may come from two threads
};

} // namespace nandhost
