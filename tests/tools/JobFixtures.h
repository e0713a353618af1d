// Pieces the nandhost job suites share: a pattern image whose every page differs, the
// event-log search and the check that no socket was sent a row beyond the device.
#pragma once

#include "DumpBytes.h"
#include "JsonReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

// Every page differs from every other; the spare bytes the schemes read marks from (0, 5
// and 53) stay erased, as an image for these schemes must leave them.
inline std::vector<std::uint8_t> MakeImage(std::uint32_t blocks) {
    constexpr std::size_t kMain = 2048;
    std::vector<std::uint8_t> image(blocks * kDumpBlockBytes);
    for (std::size_t off = 0; off < image.size(); ++off) {
        const std::size_t page = off / kDumpPageBytes, col = off % kDumpPageBytes;
        const bool markByte = col == kMain || col == kMain + 5 || col == kMain + 53;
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

inline void ExpectNoAddressErrors(const jsontest::Value& report) {
    for (const auto& socket : report["sockets"].items) {
        if (socket.Has("address_errors")) {
            EXPECT_EQ(socket["address_errors"].U(), 0u) << "socket " << socket["socket"].U();
        }
    }
}

} // namespace hosttest
