// What the partition schemes' job tests share: an image whose every page differs, the
// device dump a socket should hold (erased blocks, factory marks, zero-filled blocks, image
// blocks on the physical blocks the test's model gives), and the report checks every such
// job makes.
#pragma once

#include "DumpBytes.h"
#include "NandhostJob.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace hosttest {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kJobMainBytes = 2048;

// Every page differs from every other; the spare bytes the schemes read marks from (0, 5
// and 53) stay erased, as an image for these schemes must leave them.
inline Bytes PartitionImage(std::uint32_t blocks) {
    Bytes image(blocks * kDumpBlockBytes);
    for (std::size_t off = 0; off < image.size(); ++off) {
        const std::size_t page = off / kDumpPageBytes, col = off % kDumpPageBytes;
        const bool markByte = col == kJobMainBytes || col == kJobMainBytes + 5 || col == kJobMainBytes + 53;
        image[off] = markByte ? 0xFF : std::uint8_t(page * 41 + col * 13 + (col >> 8) * 5 + 7);
    }
    return image;
}

// Device blocks first..last erased, bad blocks with the factory's marks (pages 0 and 1,
// spare byte 0), zero-filled ones zero in pages 0 and 1.
inline Bytes BlankDump(const std::set<std::uint32_t>& bad, const std::set<std::uint32_t>& zeroFilled,
                       std::uint32_t first, std::uint32_t last) {
    Bytes dump((last - first + 1) * kDumpBlockBytes, 0xFF);
    for (std::uint32_t b = first; b <= last; ++b) {
        std::uint8_t* block = dump.data() + (b - first) * kDumpBlockBytes;
        if (zeroFilled.count(b))
            std::fill_n(block, 2 * kDumpPageBytes, 0x00);
        else if (bad.count(b))
            block[kJobMainBytes] = block[kDumpPageBytes + kJobMainBytes] = 0x00;
    }
    return dump;
}

// Image block imageBlk as device block phys of a dump that starts at block first; nothing
// when phys lies outside the dump.
inline void PutImageBlock(Bytes& dump, std::uint32_t first, const Bytes& image, std::uint32_t imageBlk,
                          std::uint32_t phys) {
    if (phys < first || (phys - first + 1) * kDumpBlockBytes > dump.size())
        return;
    std::copy_n(image.begin() + std::ptrdiff_t(imageBlk * kDumpBlockBytes), kDumpBlockBytes,
                dump.begin() + std::ptrdiff_t((phys - first) * kDumpBlockBytes));
}

inline bool LogHas(const jsontest::Value& report, const std::string& text) {
    for (const std::string& line : report["event_log"].Strings())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class PartitionJobTest : public NandhostJobTest {
protected:
    Bytes Dump(const std::string& job, unsigned socket) const {
        return ReadBytes(OutDir(job) / ("socket-" + std::to_string(socket) + ".dump"));
    }
    static void ExpectNoAddressErrors(const jsontest::Value& report) {
        for (const auto& socket : report["sockets"].items) {
            if (socket.Has("address_errors")) {
                EXPECT_EQ(socket["address_errors"].U(), 0u) << "socket " << socket["socket"].U();
            }
        }
    }
};

} // namespace hosttest
