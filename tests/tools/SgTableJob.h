// The SG controller-table schemes' jobs: factory bad blocks with the controller's mark
// (spare byte 48 of pages 0 and 1) besides the engine's own, the header and table pages as
// the controller reads them, each socket's dump of the device's top blocks, and the pages
// of one job's dumps handed to the next job as the devices' contents.
#pragma once

#include "PartitionJob.h"
#include "SparseImage.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sgjob {

using partjob::Bytes;
using partjob::kBlockBytes;
using partjob::kMainBytes;
using partjob::kPageBytes;
using Blocks = std::set<std::uint32_t>;

inline constexpr std::size_t kControllerMark = kMainBytes + 48;

// The pattern image with the controller's mark byte erased in every page, as the engine
// accepts a data file for these schemes.
inline Bytes SgImage(std::uint32_t blocks) {
    Bytes image = hosttest::MakeImage(blocks);
    for (std::size_t at = kControllerMark; at < image.size(); at += kPageBytes)
        image[at] = 0xFF;
    return image;
}

// A socket's bad blocks as the job file gives them: the engine's mark and the controller's.
inline std::string BadSocket(unsigned n, const Blocks& bad, bool controllerMarks = true) {
    std::string s = "[socket." + std::to_string(n) + "]\n";
    if (bad.empty())
        return s;
    std::string list, preset;
    for (std::uint32_t b : bad) {
        list += (list.empty() ? "" : ", ") + std::to_string(b);
        for (unsigned page : {0u, 1u})
            preset += std::string(preset.empty() ? "" : ", ") + "{ block = " + std::to_string(b) +
                      ", page = " + std::to_string(page) + ", byte = 2096, bytes = [0x00] }";
    }
    s += "bad_blocks = [" + list + "]\n";
    if (controllerMarks)
        s += "preset = [" + preset + "]\n";
    return s;
}

// Pages of a dump (blocks from `first`) as preset entries: the devices' contents of the next
// job without a whole-device dump file.
inline std::string PresetPages(const Bytes& dump, std::uint32_t first,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages) {
    std::string out = "preset = [\n";
    for (auto [blk, page] : pages) {
        out +=
            "{ block = " + std::to_string(blk) + ", page = " + std::to_string(page) + ", byte = 0, bytes = [";
        const std::size_t at = (blk - first) * kBlockBytes + page * kPageBytes;
        for (std::size_t k = 0; k < kPageBytes; ++k)
            out += (k ? "," : "") + std::to_string(dump[at + k]);
        out += "] },\n";
    }
    return out + "]\n";
}

inline void PutLe32(Bytes& p, std::size_t at, std::uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        p[at + i] = std::uint8_t(v >> (8 * i));
}

// A copy's header page before its code: `zeros` bytes cleared, "BBT" 00, copy, length, count.
inline Bytes HeaderPage(std::size_t zeros, std::uint32_t copy, std::uint32_t length, std::uint32_t count) {
    Bytes p(kPageBytes, 0xFF);
    std::fill_n(p.begin(), zeros, std::uint8_t(0));
    p[0] = p[1] = 0x42;
    p[2] = 0x54;
    p[3] = 0x00;
    PutLe32(p, 4, 0);
    PutLe32(p, 8, copy);
    PutLe32(p, 12, length);
    PutLe32(p, 16, count);
    return p;
}

// A table page before its code: two bits a block, 00 for the bad ones.
inline Bytes TablePage(const Blocks& bad) {
    Bytes p(kPageBytes, 0xFF);
    for (std::uint32_t b : bad)
        p[b / 4] = std::uint8_t(p[b / 4] & ~(3u << (2 * (b % 4))));
    return p;
}

// The two highest good blocks: where copy 0 and copy 1 of the table go.
inline std::pair<std::uint32_t, std::uint32_t> TableBlocks(const Blocks& bad, std::uint32_t top = 2047) {
    std::uint32_t b0 = top;
    while (bad.count(b0))
        --b0;
    std::uint32_t b1 = b0 - 1;
    while (bad.count(b1))
        --b1;
    return {b0, b1};
}

// Device blocks first..last erased, each bad block with both marks (or the engine's only).
inline Bytes MarkedBlank(const Blocks& bad, std::uint32_t first, std::uint32_t last,
                         bool controllerMarks = true) {
    Bytes d = partjob::BlankDump(bad, {}, first, last);
    if (controllerMarks)
        for (std::uint32_t b : bad)
            if (b >= first && b <= last)
                for (unsigned page : {0u, 1u})
                    d[(b - first) * kBlockBytes + page * kPageBytes + kControllerMark] = 0x00;
    return d;
}

inline void PutPage(Bytes& dump, std::uint32_t first, std::uint32_t blk, std::uint32_t page, const Bytes& p) {
    if (blk < first || (blk - first + 1) * kBlockBytes > dump.size())
        return;
    std::copy(p.begin(), p.end(),
              dump.begin() + std::ptrdiff_t((blk - first) * kBlockBytes + page * kPageBytes));
}

// Image block `imageBlk` onto device block `phys`, pages from..63.
inline void PutImagePages(Bytes& dump, std::uint32_t first, const hosttest::SparseImage& image,
                          std::uint32_t imageBlk, std::uint32_t phys, std::uint32_t from = 0) {
    for (std::uint32_t page = from; page < 64; ++page)
        PutPage(dump, first, phys, page, image.Page(imageBlk, page));
}

} // namespace sgjob
