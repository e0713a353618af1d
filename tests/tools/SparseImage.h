// Whole-device images and dumps that stay cheap: an image file whose data lies only in a
// few runs of blocks (the blocks between them, never selected, are a hole of the file),
// and the blocks of a whole-device dump read back without loading the rest.
#pragma once

#include "DumpBytes.h"
#include "JobFixtures.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace hosttest {

class SparseImage {
public:
    struct Run {
        std::uint32_t first, count;
    };
    // Device blocks of `blocks` in all; each run's blocks hold the pattern image's blocks in
    // order (every page of the image differs from every other).
    SparseImage(std::uint32_t blocks, std::vector<Run> runs) : m_blocks(blocks), m_runs(std::move(runs)) {
        std::uint32_t n = 0;
        for (const Run& r : m_runs)
            n += r.count;
        m_pattern = MakeImage(n);
    }
    // The runs' blocks given (their blocks in run order).
    SparseImage(std::uint32_t blocks, std::vector<Run> runs, std::vector<std::uint8_t> pattern)
        : m_blocks(blocks), m_runs(std::move(runs)), m_pattern(std::move(pattern)) {}
    SparseImage() = default;
    // `pattern`'s first `low` blocks at the image's start, the rest at its top.
    static SparseImage StartAndTop(std::vector<std::uint8_t> pattern, std::uint32_t low,
                                   std::uint32_t blocks = 2048) {
        const std::uint32_t high = std::uint32_t(pattern.size() / kDumpBlockBytes) - low;
        return SparseImage(blocks, {{0, low}, {blocks - high, high}}, std::move(pattern));
    }

    // Image block blk, or null inside the hole.
    const std::uint8_t* Block(std::uint32_t blk) const {
        std::uint32_t at = 0;
        for (const Run& r : m_runs) {
            if (blk >= r.first && blk < r.first + r.count)
                return m_pattern.data() + std::size_t(at + blk - r.first) * kDumpBlockBytes;
            at += r.count;
        }
        return nullptr;
    }
    // A page as the file holds it (zeros inside the hole).
    std::vector<std::uint8_t> Page(std::uint32_t blk, std::uint32_t page) const {
        const std::uint8_t* b = Block(blk);
        if (!b)
            return std::vector<std::uint8_t>(kDumpPageBytes, 0x00);
        const std::uint8_t* p = b + std::size_t(page) * kDumpPageBytes;
        return std::vector<std::uint8_t>(p, p + kDumpPageBytes);
    }

    void Write(const std::filesystem::path& file) const {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        for (const Run& r : m_runs) {
            if (r.count == 0)
                continue;
            f.seekp(std::streamoff(r.first) * std::streamoff(kDumpBlockBytes));
            const std::uint8_t* b = Block(r.first);
            f.write(reinterpret_cast<const char*>(b),
                    std::streamsize(std::size_t(r.count) * kDumpBlockBytes));
        }
        // The file ends at the device's end, so a job over the whole device finds every block.
        f.seekp(std::streamoff(m_blocks) * std::streamoff(kDumpBlockBytes) - 1);
        const std::uint8_t* last = Block(m_blocks - 1);
        const char tail = last ? char(last[kDumpBlockBytes - 1]) : 0;
        f.write(&tail, 1);
    }

private:
    std::uint32_t m_blocks = 0;
    std::vector<Run> m_runs;
    std::vector<std::uint8_t> m_pattern;
};

// Blocks first..last of a dump (or image) file, without reading the rest of it.
inline std::vector<std::uint8_t> ReadBlocks(const std::filesystem::path& file, std::uint32_t first,
                                            std::uint32_t last) {
    std::vector<std::uint8_t> out(std::size_t(last - first + 1) * kDumpBlockBytes);
    std::ifstream f(file, std::ios::binary);
    f.seekg(std::streamoff(first) * std::streamoff(kDumpBlockBytes));
    f.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    out.resize(std::size_t(f.gcount()));
    return out;
}

} // namespace hosttest
