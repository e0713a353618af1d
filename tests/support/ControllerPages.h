// What the controller interface's page tests hand the state machine: a row on each
// socket, their address cycles, page data and its words, and the board it runs on.
#pragma once

#include "sim/Programmer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace ctlpages {

using Rows = std::array<u32, 4>;
constexpr Rows kRows = {65, 130, 0x10203, 131071};

inline std::vector<u8> Pattern(std::size_t bytes, unsigned seed) {
    std::vector<u8> v(bytes);
    for (std::size_t k = 0; k < bytes; ++k)
        v[k] = u8(k * 13 + seed * 29 + (k >> 9));
    return v;
}

// One address cycle a word, socket index i's byte in bits 8i to 8i + 7: two column
// cycles, then the row's three bytes.
inline void Address(const Rows& rows, u32 addr[5]) {
    std::fill(addr, addr + 5, 0u);
    for (unsigned b = 0; b < 3; ++b)
        for (unsigned i = 0; i < 4; ++i)
            addr[2 + b] |= ((rows[i] >> (8 * b)) & 0xFF) << (8 * i);
}

// Page bytes as the device holds them: a byte a word, or two bytes a word high first.
inline std::vector<u16> Words(const std::vector<u8>& bytes, unsigned width) {
    std::vector<u16> w;
    if (width == 8)
        w.assign(bytes.begin(), bytes.end());
    else
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
            w.push_back(u16(bytes[k] << 8 | bytes[k + 1]));
    return w;
}

// A board with the given FPGA, its devices 16 bits wide if asked.
inline sim::ProgrammerSettings Board(u16 version, u8 revision, unsigned width = 8) {
    sim::ProgrammerSettings s;
    s.fpga.version = version;
    s.fpga.revision = revision;
    if (width == 16)
        for (auto& socket : s.sockets)
            for (auto& die : socket.dies)
                die.device.geometry = sim::NandGeometry::X16(die.device.geometry);
    return s;
}

} // namespace ctlpages
