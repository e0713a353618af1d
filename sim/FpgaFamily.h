// FPGA families by the version the controller reports (register 12, low 16 bits).
// The family decides which parts of the controller exist: the page state machine
// and its page buffers, the bit-error records, the streamer's page buffers.
#pragma once

#include <cstdint>

namespace sim {

enum class FpgaFamily {
    TooOld,      // below 8: no module accepts it
    Standard,    // 8 to 0xFFF
    X16Tsop,     // 0xF019
    Accelerated, // 0xF110, 0xF111, 0xF116: page state machine, two page buffers
    Streaming,   // 0xF112, 0xF117: page state machine fed by the mass-storage streamer
    Other,       // any other version: a plain controller
};

constexpr FpgaFamily FpgaFamilyOf(std::uint16_t version) {
    if (version < 8)
        return FpgaFamily::TooOld;
    if (version < 0x1000)
        return FpgaFamily::Standard;
    switch (version) {
    case 0xF019:
        return FpgaFamily::X16Tsop;
    case 0xF110:
    case 0xF111:
    case 0xF116:
        return FpgaFamily::Accelerated;
    case 0xF112:
    case 0xF117:
        return FpgaFamily::Streaming;
    default:
        return FpgaFamily::Other;
    }
}

constexpr bool HasPageStateMachine(FpgaFamily f) {
    return f == FpgaFamily::Accelerated || f == FpgaFamily::Streaming;
}

// Only the two newest versions record where bit errors were found.
constexpr bool HasBitErrorRecords(std::uint16_t version) {
    return version == 0xF116 || version == 0xF117;
}

// Accelerated FPGAs before revision 4 have one page buffer (its upper half serves as
// the second); from revision 4 on they have a separate second buffer.
constexpr bool HasSecondPageBuffer(std::uint16_t version, std::uint8_t revision) {
    FpgaFamily f = FpgaFamilyOf(version);
    return f == FpgaFamily::Streaming || (f == FpgaFamily::Accelerated && revision >= 4);
}

} // namespace sim
