// Pieces the nandhost job suites share: a pattern image whose every page differs, the
// event-log search and the check that no socket was sent a row beyond the device.
#pragma once

#include "DumpBytes.h"
#include "JsonReader.h"

#include <gtest/gtest.h>

#include <cctype>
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

// A job a scheme refused: the first error report has the code, text and file given, and no
// step programmed a page on any socket.
inline void ExpectRefused(const jsontest::Value& report, std::uint64_t code, const std::string& message,
                          const std::string& file) {
    bool seen = false;
    for (const auto& step : report["steps"].items) {
        if (!seen && step.Has("error_report")) {
            seen = true;
            EXPECT_EQ(step["code"].U(), code);
            EXPECT_EQ(step["error_report"]["message"].S(), message);
            EXPECT_EQ(step["error_report"]["file"].S(), file);
        }
        if (!step.Has("devices"))
            continue;
        for (const auto& d : step["devices"].items)
            EXPECT_EQ(d["pages_programmed"].U(), 0u) << step["step"].S();
    }
    EXPECT_TRUE(seen) << "no error report";
}

// What the simulator counted on one socket's device in one step ("pages_programmed",
// "pages_read", "blocks_erased"); the step named in lower case ("program").
inline std::uint64_t DeviceWork(const jsontest::Value& report, const std::string& step, unsigned socket,
                                const std::string& what) {
    for (const auto& s : report["steps"].items) {
        std::string name = s["step"].S();
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name != step)
            continue;
        for (const auto& d : s["devices"].items)
            if (d["socket"].U() == socket)
                return d[what].U();
    }
    ADD_FAILURE() << "no " << what << " for socket " << socket << " in step " << step;
    return 0;
}

// The list line "bad_blocks = [a, b]\n" of a socket's table ("" when there are none).
template <class Blocks> std::string BadBlocksLine(const Blocks& bad) {
    std::string list;
    for (std::uint32_t b : bad)
        list += (list.empty() ? "" : ", ") + std::to_string(b);
    return list.empty() ? std::string() : "bad_blocks = [" + list + "]\n";
}

// Socket n's table, "[socket.n]\n" with its bad-block line.
template <class Blocks> std::string SocketToml(unsigned n, const Blocks& bad) {
    return "[socket." + std::to_string(n) + "]\n" + BadBlocksLine(bad);
}

// Sockets 1.. with the bad-block sets in order (any number of them).
template <class Sets> std::string SocketsToml(const Sets& bad) {
    std::string s;
    unsigned n = 0;
    for (const auto& b : bad)
        s += SocketToml(++n, b);
    return s;
}

// A job file's parameter line "NAME" = ... given a new value, or taken out when `value` is
// empty (the line must be there).
inline std::string EditParameter(std::string params, const std::string& name, const std::string& value) {
    const std::string key = "\"" + name + "\" = ";
    const std::size_t at = params.find(key);
    const std::size_t end = params.find('\n', at);
    params.erase(at, end - at + 1);
    if (!value.empty())
        params.insert(at, key + value + "\n");
    return params;
}

// The job ended with one error report, in step `step`: its code, message and file.
inline void ExpectEndingReport(const jsontest::Value& report, const std::string& step, std::uint32_t code,
                               const std::string& message, const std::string& file) {
    unsigned found = 0;
    for (const auto& s : report["steps"].items) {
        if (!s.Has("error_report"))
            continue;
        ++found;
        EXPECT_EQ(s["step"].S(), step);
        EXPECT_EQ(s["code"].U(), code);
        EXPECT_EQ(s["error_report"]["message"].S(), message);
        EXPECT_EQ(s["error_report"]["file"].S(), file);
    }
    EXPECT_EQ(found, 1u);
}

} // namespace hosttest
