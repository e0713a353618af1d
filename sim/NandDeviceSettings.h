// Everything that makes one simulated NAND die: organisation, ID, timing, faults, OTP.
#pragma once

#include "sim/NandFaults.h"
#include "sim/NandGeometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// How many status reads (or R/B samples) an operation stays busy for. The engine gives
// up after 30 (read), 750 (program), 30000 (erase) and 500 (reset) polls; the defaults
// stay far inside so a simulated job spends little host time polling.
struct NandBusyPolls {
    std::uint32_t read = 2;
    std::uint32_t program = 3;
    std::uint32_t erase = 5;
    std::uint32_t reset = 2;
};

// The physical busy times the programmer's time accounting adds up (nanoseconds).
struct NandBusyTimes {
    std::uint64_t readNs = 25'000;
    std::uint64_t programNs = 300'000;
    std::uint64_t eraseNs = 3'500'000;
    std::uint64_t resetNs = 5'000;
};

// One-time-programmable pages, reached after the entry command sequence and left by
// reset. Rows (block x pages per block + page) firstRow .. firstRow + pages - 1 of the
// OTP space exist; they are separate from the main array and cannot be erased.
struct NandOtpSettings {
    bool enabled = false;
    std::vector<std::uint8_t> entryCommands; // 1 to 14 command bytes
    // Read: the page loads on this command after the address; without one it loads on
    // the first data read after the address.
    std::optional<std::uint8_t> readConfirm;
    // Program: the page is written on this command after the data; without one on 0x10.
    std::optional<std::uint8_t> programConfirm;
    std::uint32_t firstRow = 0;
    std::uint32_t pages = 4;
};

struct NandDeviceSettings {
    NandGeometry geometry;
    std::vector<std::uint8_t> id{0x01, 0xDA, 0x90, 0x95, 0x46}; // maker, device, further bytes
    // Status bits shown while ready; a device may use bit 5 as well or instead.
    std::uint8_t statusReadyBits = 0x40;
    NandBusyPolls busyPolls;
    NandBusyTimes busyTimes;
    NandFaults faults;
    NandOtpSettings otp;
};

} // namespace sim
