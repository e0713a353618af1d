// The simplest controller software for the simulated programmer: NAND sequences
// written straight to the FPGA's gang port, for tests and benchmarks of the simulator
// itself (the module has its own controller interface). Legacy chip enables, the CLE
// and ALE strobes of pins 0xA4 and 0xA5, per-socket row bytes through the lanes.
#pragma once

#include "platform/mmio.h"
#include "sim/AddressMap.h"
#include "sim/Fpga.h"

#include <array>
#include <cstdint>
#include <vector>

namespace gangbus {

constexpr std::uint32_t kCle = 0x10;
constexpr std::uint32_t kAle = 0x20;

inline void Control(std::uint32_t v) {
    platform::Write32(sim::FpgaRegAddr(sim::Fpga::kRegControl), v);
}

// Legacy mode with every socket's chip enable low.
inline void Select() {
    platform::Write16(sim::FpgaRegAddr(sim::Fpga::kRegNandMode), sim::Fpga::kNandModeLegacy);
    Control(0);
}

inline void Command(std::uint8_t c) {
    Control(kCle);
    platform::Write16(sim::kGangPort, c);
    Control(0);
}

// One address cycle with each socket's own byte.
inline void Address(const std::array<std::uint16_t, 4>& lanes) {
    for (unsigned i = 0; i < 4; ++i)
        platform::Write16(sim::FpgaRegAddr(sim::Fpga::kRegLane0 + i), lanes[i]);
    platform::Write16(sim::FpgaRegAddr(sim::Fpga::kRegLaneEnable), 0xFFFF);
    Control(kAle);
    platform::Write16(sim::kGangPort, 0);
    Control(0);
    platform::Write16(sim::FpgaRegAddr(sim::Fpga::kRegLaneEnable), 0);
}

// Column 0 and a three-byte row, per socket.
inline void PageAddress(const std::array<std::uint32_t, 4>& rows, bool column = true) {
    if (column) {
        Address({0, 0, 0, 0});
        Address({0, 0, 0, 0});
    }
    for (unsigned k = 0; k < 3; ++k)
        Address({std::uint16_t((rows[0] >> (8 * k)) & 0xFF), std::uint16_t((rows[1] >> (8 * k)) & 0xFF),
                 std::uint16_t((rows[2] >> (8 * k)) & 0xFF), std::uint16_t((rows[3] >> (8 * k)) & 0xFF)});
}

// Status polls until every enabled socket is ready; the sockets still busy (or
// failing) after `polls` reads.
inline std::uint16_t WaitReady(unsigned polls = 100) {
    Command(0x70);
    platform::Write16(sim::kCompareValuePort, 0xC0);
    platform::Write16(sim::kCompareMaskPort, 0xFF3E);
    std::uint16_t flags = 0;
    for (unsigned n = 0; n < polls; ++n)
        if ((flags = platform::Read16(sim::kGangPort)) == 0)
            break;
    return flags;
}

inline std::uint16_t ProgramPage(const std::array<std::uint32_t, 4>& rows,
                                 const std::vector<std::uint8_t>& data) {
    Command(0x80);
    PageAddress(rows);
    for (std::uint8_t b : data)
        platform::Write16(sim::kGangPort, b);
    Command(0x10);
    return WaitReady();
}

} // namespace gangbus
