// What the partition schemes' nandhost jobs share: an image whose pages all differ and
// leave the mark bytes erased, and checks of a report's event log and address errors.
#pragma once

#include "JsonReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

// Every page differs from every other; the spare bytes the schemes read marks from (0, 5
// and 53) stay erased, as an image for these schemes must leave them.
inline std::vector<std::uint8_t> MakePartitionImage(std::uint32_t blocks) {
    constexpr std::size_t kMain = 2048, kPage = 2176, kBlock = 64 * kPage;
    std::vector<std::uint8_t> image(blocks * kBlock);
    for (std::size_t off = 0; off < image.size(); ++off) {
        const std::size_t page = off / kPage, col = off % kPage;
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
