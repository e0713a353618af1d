// The NAND command codes the engine issues, and its idle pauses (empty loop rounds).
#pragma once

#include "Types.h"

constexpr u8 CMD_READ_MAIN_ARRAY = 0x00;
constexpr u8 CMD_READ_CONFIRM = 0x30;
constexpr u8 CMD_READ_SPARE = 0x50;
constexpr u8 CMD_READ_ID = 0x90;
constexpr u8 CMD_PROGRAM = 0x80;
constexpr u8 CMD_PROGRAM_CONFIRM = 0x10;
constexpr u8 CMD_READ_STATUS = 0x70;
constexpr u8 CMD_RESET = 0xFF;
constexpr u8 CMD_ERASE = 0x60;
constexpr u8 CMD_ERASE_CONFIRM = 0xD0;

// A few empty loop rounds after a command: the device needs its set-up time.
constexpr u32 kCommandPause = 10;
// The longer pause before a scan.
constexpr u32 kScanPause = 5000;
