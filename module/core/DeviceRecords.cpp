// 2-Gbit x8 NAND, 2048 + 128-byte pages, 64 pages a block, 2048 blocks, TSOP48.
#include "DeviceRecords.h"

#include "stdnand.h"

namespace {

constexpr u32 kPageBytes = DEVICE_MAIN_BYTES + DEVICE_SPARE_BYTES;
constexpr u32 kBlockBytes = kPageBytes * DEVICE_PAGES_PER_BLOCK;

DEVPINS Pin(u32 code, u32 type) { return DEVPINS{code, type}; }

} // namespace

DEVPARMS _parms = {
    1,                 // host field
    DEVICE_ADAPTER_ID, // adapter_id
    0x6400,            // host field
    0x01,              // maker_id
    0xDA,              // device_id
    8,                 // data_width
    {0x00, 0x11, 0x00, 0x00, 0x00},
    DEVICE_BLOCKS, // num_sectors
    DEVICE_NUM_PINS,
    330, // supply1
    800, // supply2
    300, // supply3
    0,
    30000, // erase_timeout
    750,   // prog_timeout
    3,
    0x8000,          // bb_mark_pos: spare byte 0
    DEVF_LARGE_PAGE, // dev_flags
    0,               // seq_flags
    0,               // alg_flags
    {},
};

// Pins numbered from 1; every pin not listed is not connected.
DEVPINS _pins[DEVICE_NUM_PINS] = {
    Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0),                       // 1-4
    Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_RB, DEVPIN_TYPE_LOGIC),                       // 5-7
    Pin(PIN_RE, DEVPIN_TYPE_STROBE_DATA), Pin(PIN_CE, DEVPIN_TYPE_LOGIC),                 // 8-9
    Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_SUPPLY, DEVPIN_TYPE_SUPPLY),                  // 10-12
    Pin(PIN_GROUND, DEVPIN_TYPE_GROUND), Pin(PIN_NC, 0), Pin(PIN_NC, 0),                  // 13-15
    Pin(PIN_CLE, DEVPIN_TYPE_LOGIC), Pin(PIN_ALE, DEVPIN_TYPE_LOGIC),                     // 16-17
    Pin(PIN_WE, DEVPIN_TYPE_STROBE_DATA), Pin(PIN_WP, DEVPIN_TYPE_LOGIC),                 // 18-19
    Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0),       // 20-24
    Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0),                       // 25-28
    Pin(0x20, DEVPIN_TYPE_STROBE_DATA), Pin(0x21, DEVPIN_TYPE_STROBE_DATA),               // 29-30
    Pin(0x22, DEVPIN_TYPE_STROBE_DATA), Pin(0x23, DEVPIN_TYPE_STROBE_DATA),               // 31-32
    Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_GROUND, DEVPIN_TYPE_GROUND),  // 33-36
    Pin(PIN_SUPPLY, DEVPIN_TYPE_SUPPLY), Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0), // 37-40
    Pin(0x24, DEVPIN_TYPE_STROBE_DATA), Pin(0x25, DEVPIN_TYPE_STROBE_DATA),               // 41-42
    Pin(0x26, DEVPIN_TYPE_STROBE_DATA), Pin(0x27, DEVPIN_TYPE_STROBE_DATA),               // 43-44
    Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0), Pin(PIN_NC, 0),                       // 45-48
};

// The first block, and the last block of the device: block 2047 spans
// 2047 * 0x22000 .. 2048 * 0x22000 - 1 of the image space.
DEVSECTORS _sects[DEVICE_NUM_SECTOR_ENTRIES] = {
    {0, kBlockBytes - 1},
    {(DEVICE_BLOCKS - 1) * kBlockBytes, DEVICE_BLOCKS * kBlockBytes - 1},
};

StdNandParamsPins alg_params = {
    DEVICE_BLOCKS,          // dev_blocks
    DEVICE_BLOCKS,          // area_blocks
    DEVICE_PAGES_PER_BLOCK, // pages_per_block
    40,                     // max_bad_blocks
    DEVICE_MAIN_BYTES,      // main_bytes
    DEVICE_SPARE_BYTES,     // spare_bytes
    5,                      // ale_style: five address cycles
    30,                     // read_timeout
    500,                    // reset_timeout
    PIN_WE,
    PIN_RE,
    PIN_ALE,
    PIN_CLE,
    PIN_CE_ALT, // pin_ce
    PIN_SE,
    nullptr, // bbm_param_name: the default parameter name
    0,       // block_offset
    0,
    0, // wait_states
};

QVAlgorithm* AlgoCreate() {
    // The handshake hands the host the engine's FlashAlg part as its QVAlgorithm.
    StdNand* engine = StdNand::CreateObj(&_parms, _pins, _sects, &alg_params, 0, 0, 0, 0, 0, false);
    return engine ? static_cast<FlashAlg*>(engine) : nullptr;
}
