// Where the simulated programmer puts things on its bus. The module learns these only
// from the host (register and port queries) or from fixed addresses of the board.
#pragma once

#include <cstdint>

namespace sim {

// Processor internal registers (IMMR upper half) and what the module reads there.
constexpr std::uint32_t kImmrBase = 0xFA200000;
constexpr std::uint32_t kImmrSize = 0x4000;
constexpr std::uint32_t kBr0Offset = 0x100;
constexpr std::uint32_t kOr0Offset = 0x104;
constexpr std::uint32_t kBr3Offset = 0x118;
constexpr std::uint32_t kOr3Offset = 0x11C;
constexpr std::uint32_t kTimer1CounterOffset = 0x99C; // 16-bit, advances on every read

// The FPGA chip select. Its first 64 KiB page ("window") holds the ports and the
// host-numbered registers; the page buffers and records follow at fixed offsets.
constexpr std::uint32_t kFpgaBase = 0xFA400000;
constexpr std::uint32_t kFpgaSize = 0x00020000;
constexpr std::uint32_t kGangPort = kFpgaBase + 0x00;       // u16
constexpr std::uint32_t kSingleSktPort = kFpgaBase + 0x02;  // u16
constexpr std::uint32_t kCompareValuePort = kFpgaBase + 0x04; // u16
constexpr std::uint32_t kCompareMaskPort = kFpgaBase + 0x06;  // u16
constexpr std::uint32_t kScopeReg = kFpgaBase + 0x0C;       // u16: register 6's page + 0xC
// Host register id n (0-31) lies at kFpgaRegBase + 4 n; 16-bit registers use the
// word's upper half address (big-endian bus), i.e. the same address.
constexpr std::uint32_t kFpgaRegBase = kFpgaBase + 0x100;
constexpr std::uint32_t FpgaRegAddr(unsigned id) { return kFpgaRegBase + 4 * id; }

// Auxiliary base the host hands out; the module caches it but never reads there.
constexpr std::uint32_t kAuxBase = 0xFA500000;

// Mass-storage streamer of the streaming FPGAs.
constexpr std::uint32_t kStreamCtrl = 0xFA800218;
constexpr std::uint32_t kStreamLen1 = 0xFA800228;
constexpr std::uint32_t kStreamLen2 = 0xFA800240;
constexpr std::uint32_t kStreamRam = 0xFA824000;
constexpr std::uint32_t kStreamRamSize = 0x4800;

} // namespace sim
