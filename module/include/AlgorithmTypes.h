// Enumerations shared between the host, the engine and the bad-block schemes.
#pragma once

#include "Types.h"

struct AlgorithmTypes {
    // Operation named in a socket failure report.
    enum DEV_OP_E : u32 {
        IDCHECK = 0,
        BLANKCHECK = 1,
        ERASE = 2,
        PROGRAM = 3,
        VERIFY = 5,
        READ = 6,
        BBCHECK = 7,
        NONE = 23,
    };

    enum ALGO_TYPE_E : u32 {
        ALGO_TYPE_BASE = 1,
        ALGO_TYPE_FLASH = 2,
        ALGO_TYPE_NAND = 5,
    };
    // Set in the stored type word when the object lives in an aligned buffer.
    static constexpr u32 ALGO_TYPE_IN_ALIGNED_BUF = 0x80000000u;

    enum ALG_SUPPORT_QUERY_E : u32 {
        SUPPORT_IMAGE_PAGING = 0,
        SUPPORT_SUPER_BOOST = 2,
    };
};

enum PROG_API_TYPE_E : u32 {
    PROG_API_BASIC = 1,
    PROG_API_FLASH = 2,
};

// Error codes passed to FlashProgAPI::ExceptionThrow.
enum ALG_ERR_E : u32 {
    ALG_ERR_ALIGNED_BUF_E = 31,      // aligned buffers exhausted
    ALG_ERR_INTERNAL_E = 32,         // internal check failed
    ALG_ERR_NOT_SUPPORTED_E = 33,    // operation or pin setting not supported
    ALG_ERR_BOARD_TYPE_E = 37,       // controller board type not recognised
    ALG_ERR_ARG_RANGE_E = 39,        // argument out of range
    ALG_ERR_ADDR_RANGE_E = 40,       // block or page out of range
    ALG_ERR_IMAGE_SIZE_E = 41,       // image larger than the available area
    ALG_ERR_NO_MEMORY_E = 545,       // not enough memory or work space for tables
    ALG_ERR_INVALID_REQ_E = 552,     // invalid request or inconsistent image data
    ALG_ERR_CONFIG_E = 553,          // configuration, device or image error
    ALG_ERR_STREAM_SEEK_E = 689,     // stream seek refused
};

// The host's two block-selection maps.
enum SELECT_MAP_E : u32 {
    SELECT_MAP_ERASE = 0,
    SELECT_MAP_PROGRAM = 1,
};

// Socket states as the host keeps them.
enum DUT_STATE_E : u32 {
    DUT_STATE_ACTIVE = 1,
    DUT_STATE_DISABLED = 4,
};

// Package signal codes, as the device pin table and the controller know them.
enum PIN_NAME_E : u32 {
    PIN_SUPPLY = 0x01,
    PIN_GROUND = 0x03,
    PIN_CE_ALT = 0x08,
    PIN_WP = 0x0C,
    PIN_RB = 0x0F,
    PIN_NC = 0x1F,
    PIN_IO0 = 0x20,
    PIN_CLE = 0xA4,
    PIN_ALE = 0xA5,
    PIN_WE = 0xA6,
    PIN_RE = 0xA7,
    PIN_SE = 0xA9,
    PIN_CE = 0x100A0,
};

enum PIN_LEVEL_E : u32 {
    PIN_LEVEL_LOW = 0,
    PIN_LEVEL_HIGH = 1,
};
