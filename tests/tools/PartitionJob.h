// What the partition schemes' nandhost jobs share: an image whose every page differs, the
// device dumps read back, the event log searched, the row addresses checked.
#pragma once

#include "NandhostJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

constexpr std::size_t kPartMainBytes = 2048;
constexpr std::size_t kPartPageBytes = 2176;
constexpr std::size_t kPartBlockBytes = 64 * kPartPageBytes;

const char kPartitionAllSteps[] =
    "steps = [\"powerup\", \"idcheck\", \"erase\", \"blankcheck\", \"program\", \"verify\", "
    "\"read\", \"powerdown\"]\n";

// Every page differs from every other; the spare bytes the schemes read marks from (0, 5
// and 53) stay erased, as an image for these schemes must leave them.
inline std::vector<std::uint8_t> PartitionImage(std::uint32_t blocks) {
    std::vector<std::uint8_t> image(blocks * kPartBlockBytes);
    for (std::size_t off = 0; off < image.size(); ++off) {
        const std::size_t page = off / kPartPageBytes, col = off % kPartPageBytes;
        const bool markByte =
            col == kPartMainBytes || col == kPartMainBytes + 5 || col == kPartMainBytes + 53;
        image[off] = markByte ? 0xFF : std::uint8_t(page * 41 + col * 13 + (col >> 8) * 5 + 7);
    }
    return image;
}

inline bool LogHas(const jsontest::Value& report, const std::string& text) {
    for (const std::string& line : report["event_log"].Strings())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class PartitionJobTest : public NandhostJobTest {
protected:
    std::vector<std::uint8_t> Dump(const std::string& job, unsigned socket) const {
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
