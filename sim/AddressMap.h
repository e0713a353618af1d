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

// Inside the window, as offsets from kFpgaBase: the page state machine's registers
// (32-bit), and the page memories. Which memories exist depends on the FPGA family:
// the accelerated ones have two 8 KiB page buffers, the streaming ones see their
// streaming block RAM as the two page buffers instead.
constexpr std::uint32_t kSmControlOffset = 0x80;
constexpr std::uint32_t kSmConfigOffset = 0x84;
constexpr std::uint32_t kSmStartOffset = 0x88;
constexpr std::uint32_t kSmCompareResultOffset = 0x8C;
constexpr std::uint32_t kSmSwitchMask1Offset = 0x90;
constexpr std::uint32_t kSmSwitchMask2Offset = 0x94;
constexpr std::uint32_t kSmSwitchMask3Offset = 0x98;
constexpr std::uint32_t kPinRoutingOffset = 0xA0;
constexpr std::uint32_t kSmBitErrorCountsOffset = 0xA4;
constexpr std::uint32_t kExtPinsOffset = 0xA8;
constexpr std::uint32_t kSmBusyWaitOffset = 0xAC;
constexpr std::uint32_t kSmStreamBufOffset = 0xB0;
constexpr std::uint32_t kSmRegsEnd = 0xB4;
constexpr std::uint32_t kStreamAddrOffset = 0x250;
constexpr std::uint32_t kPageBuf1Offset = 0x10000;
constexpr std::uint32_t kAddrSlotsOffset = 0x12000;
constexpr std::uint32_t kPageBuf2Offset = 0x14000;
constexpr std::uint32_t kBitErrRecordsOffset = 0x16000;
constexpr std::uint32_t kStreamPageBuf1Offset = 0x18000;
constexpr std::uint32_t kStreamPageBuf2Offset = 0x1A400;
constexpr std::uint32_t kPageBufSize = 0x2000;
constexpr std::uint32_t kAddrSlotsSize = 0x40;      // two slots of 8 words
constexpr std::uint32_t kBitErrRecordsSize = 0x400; // 256 records of one word

// Auxiliary base the host hands out; the module caches it but never reads there.
constexpr std::uint32_t kAuxBase = 0xFA500000;

// Mass-storage streamer of the streaming FPGAs. Its registers lie in one small
// register page; the streaming block RAM is also what the streaming FPGAs show as
// their two page buffers (kStreamPageBuf1Offset, kStreamPageBuf2Offset).
constexpr std::uint32_t kStreamRegBase = 0xFA800200;
constexpr std::uint32_t kStreamRegSize = 0x100;
constexpr std::uint32_t kStreamCtrl = 0xFA800218;
constexpr std::uint32_t kStreamLen1 = 0xFA800228;
constexpr std::uint32_t kStreamLen2 = 0xFA800240;
constexpr std::uint32_t kStreamRam = 0xFA824000;
constexpr std::uint32_t kStreamRamSize = 0x4800;

} // namespace sim
