// What one simulated programmer is made of: the controller board, the FPGA and what
// sits in each of the four sockets.
#pragma once

#include "sim/Fpga.h"
#include "sim/NandDeviceSettings.h"
#include "sim/Processor.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// One die of a socket and the chip-enable pin it listens on.
struct DieSettings {
    NandDeviceSettings device;
    std::uint32_t cePin = Fpga::kPinChipEnable;
};

struct SocketSettings {
    // One die on the usual chip enable; several dies need chip enables of their own.
    // An empty list is a socket with nothing in it.
    std::vector<DieSettings> dies{DieSettings{}};

    static SocketSettings Empty() {
        SocketSettings s;
        s.dies.clear();
        return s;
    }
};

struct ProgrammerSettings {
    Processor::Config processor; // board type and FPGA wait states
    FpgaSettings fpga;           // version, revision, pins, faults
    std::array<SocketSettings, Fpga::kSockets> sockets;
    // The sockets the host starts with active (bit i = socket index i); by default
    // every socket that holds a die.
    std::optional<std::uint8_t> presentSockets;
};

} // namespace sim
