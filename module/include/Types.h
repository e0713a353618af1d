// Fixed-width names used throughout the module and its host records.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
typedef std::uint64_t u64;
typedef std::int8_t s8;
typedef std::int16_t s16;
typedef std::int32_t s32;
typedef std::int64_t s64;

// A 32-bit address on the programmer's bus (FPGA registers, ports, page buffers,
// processor registers). The module keeps these, never host pointers, so the same
// code runs against the real bus or the simulated one.
typedef u32 BusAddr;

#define MAX_SOCKET_NUM 4
