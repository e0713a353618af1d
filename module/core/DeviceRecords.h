// The compiled-in records of the one device this module programs.
#pragma once

#include "DevRecords.h"

class QVAlgorithm;

// The socket adapter this device is programmed in.
constexpr u32 DEVICE_ADAPTER_ID = 0x000048A0;

// Geometry the records below describe, for code that needs it as constants.
constexpr u32 DEVICE_BLOCKS = 2048;
constexpr u32 DEVICE_PAGES_PER_BLOCK = 64;
constexpr u32 DEVICE_MAIN_BYTES = 2048;
constexpr u32 DEVICE_SPARE_BYTES = 128;
constexpr u32 DEVICE_NUM_PINS = 48;
constexpr u32 DEVICE_NUM_SECTOR_ENTRIES = 2;

extern DEVPARMS _parms;
extern DEVPINS _pins[DEVICE_NUM_PINS];
extern DEVSECTORS _sects[DEVICE_NUM_SECTOR_ENTRIES];
extern StdNandParamsPins alg_params;

// The module's algorithm factory: the engine built from the records above, seen as its
// QVAlgorithm interface; null when the engine could not be built.
QVAlgorithm* AlgoCreate();
