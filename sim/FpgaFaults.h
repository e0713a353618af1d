// Faults a simulated FPGA can be given, as plain settings: cells of its registers and
// page memories that no longer hold what is written to them, as on a damaged part or
// a bad solder joint. The controller's self tests are what should find them.
#pragma once

#include <cstdint>

namespace sim {

// Bits of one 32-bit slot that read as 0 or 1 whatever was written. The slot is named
// by its bus address (the low two bits are ignored); a 16-bit register or port sits in
// the upper half of its slot, so its bit b is bit b + 16 here. Reads of any width see
// the stuck bits of the bytes they cover; what is stored does not change.
struct FpgaStuckBits {
    std::uint32_t address = 0;
    std::uint32_t stuckLow = 0;
    std::uint32_t stuckHigh = 0;
};

// Faults of the page state machine.
struct FpgaStateMachineFaults {
    // Every operation hangs at its end: the cycles reach the devices, but the status
    // shows busy (bit 0) until the machine is reset and no compare result comes out.
    bool hangs = false;
    // Sockets (bit i = socket index i) whose busy waits never end, as with a ready line
    // that stays low: the machine times them out in every program and compare.
    std::uint8_t timeoutSockets = 0;
    // Bits ORed into the compare result after every compare; above 0xFF it is invalid.
    std::uint32_t compareResultExtra = 0;
};

// Faults of the mass-storage streamer.
struct FpgaStreamerFaults {
    // Error bits (any of 0x800, 0x1000, 0x2000) the control register shows after the
    // module's load number `errorFromLoad` (1 = the first) and every later one, until
    // the next start clears them.
    std::uint32_t errorBits = 0;
    std::uint32_t errorFromLoad = 1;
    // The busy bit never clears once a load was started.
    bool stuckBusy = false;
};

} // namespace sim
