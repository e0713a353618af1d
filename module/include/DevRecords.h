// The device records: what makes the module the algorithm for one particular NAND
// device. The first three are handed to the host, so their layouts are fixed
// (asserted for the programmer's build below); the engine reads only the named fields.
#pragma once

#include "AlgorithmTypes.h"
#include "Types.h"

struct DEVPARMS {
    u32 host0;         // not read by the module
    u32 adapter_id;    // the socket adapter this device sits in
    u16 host8;
    u16 maker_id;      // expected maker ID
    u16 device_id;     // expected device ID; follows the selected die
    u8 data_width;     // bus width in bits, 8 or 16
    u8 host15[5];
    u32 num_sectors;   // sectors (blocks)
    u16 num_pins;      // entries of the pin table
    u16 supply1;       // supply levels, in the host's unit
    u16 supply2;
    u16 supply3;
    u32 host32;
    u32 erase_timeout; // status polls before an erase times out
    u32 prog_timeout;  // status polls before a page program times out
    u32 host44;
    u32 bb_mark_pos;   // bit 15 set: bits 0-14 give the spare position of the mark
    u32 dev_flags;     // DEVF_*
    u32 seq_flags;     // SEQF_*
    u32 alg_flags;     // ALGF_*
    u8 host64[20];
};

// dev_flags
constexpr u32 DEVF_LARGE_PAGE = 0x1;
constexpr u32 DEVF_LARGE_PAGE_X = 0x10;
constexpr u32 DEVF_ADDR_IRQ_OFF = 0x100;
constexpr u32 DEVF_WAIT_EACH_PAGE = 0x1000;
constexpr u32 DEVF_CE_PULSE_AFTER_CMD = 0x10000;
constexpr u32 DEVF_CE_PULSE_SCAN = 0x20000;
constexpr u32 DEVF_READY_BIT_SEL = 0x700000;
constexpr u32 DEVF_READY_BIT_VALID = 0x800000;
constexpr u32 DEVF_ID_MASK_HIGH = 0x1000000;
// seq_flags
constexpr u32 SEQF_RESET_BEFORE_PROG = 0x1;
constexpr u32 SEQF_RESET_AFTER_IDCHECK = 0x2;
constexpr u32 SEQF_RESET_BEFORE_READ = 0x4;
constexpr u32 SEQF_ERASE_NO_DIE_RESET = 0x8;
constexpr u32 SEQF_RESET_AFTER_VERIFY = 0x10;
constexpr u32 SEQF_FF_BEFORE_DUT_SWITCH = 0x20;
constexpr u32 SEQF_RESET_BEFORE_MARK = 0x40;
constexpr u32 SEQF_BUSY_POLL_DELAY = 0xF00;
// alg_flags
constexpr u32 ALGF_ERASE_VIA_BBM = 0x1;
constexpr u32 ALGF_STATUS_CMD = 0x2;
constexpr u32 ALGF_FORCE_STD_PATH = 0x4;
constexpr u32 ALGF_BBMARK_LAST_PAGE = 0x10;
constexpr u32 ALGF_BBMARK_LAST2_PAGE = 0x20;
constexpr u32 ALGF_BBMARK_PAGE0 = 0x40;
constexpr u32 ALGF_MARK_00_ONLY = 0x80;
constexpr u32 ALGF_DIES_MINUS_1 = 0xF00;
constexpr u32 SUBTRACT_STARTBLK = 0x1000;
constexpr u32 ALGF_BBMARK_PAGE1 = 0x2000;
constexpr u32 ALGF_VERIFY_ADDR_IRQ_OFF = 0x40000000;
constexpr u32 ALGF_SUPPLY3_FIRST = 0x80000000;

// One package pin: its signal and its kind.
struct DEVPINS {
    u32 sig_code; // PIN_NAME_E
    u32 pin_type; // DEVPIN_TYPE_*
};
constexpr u32 DEVPIN_TYPE_NONE = 0;
constexpr u32 DEVPIN_TYPE_LOGIC = 1;
constexpr u32 DEVPIN_TYPE_STROBE_DATA = 4;
constexpr u32 DEVPIN_TYPE_SUPPLY = 10;
constexpr u32 DEVPIN_TYPE_GROUND = 11;

// A byte range (inclusive) of the host's linear image space of main plus spare bytes.
struct DEVSECTORS {
    u32 beg_addr;
    u32 end_addr;
};

// The engine's parameters, older form without pins.
struct StdNandParams {
    u32 dev_blocks;      // blocks of the device
    u32 area_blocks;     // blocks of the programmable and readable area
    u32 pages_per_block;
    u32 max_bad_blocks;  // bad blocks allowed per device
    u32 main_bytes;      // main area per page, in bus words
    u32 spare_bytes;     // spare area per page, in bus words
    u32 ale_style;       // address-cycle style 0-7
    u32 read_timeout;    // status polls before a page read times out
    u32 reset_timeout;   // status polls before a reset times out
};

// The engine's parameters with the control pins.
struct StdNandParamsPins {
    u32 dev_blocks;
    u32 area_blocks;
    u32 pages_per_block;
    u32 max_bad_blocks;
    u32 main_bytes;
    u32 spare_bytes;
    u32 ale_style;
    u32 read_timeout;
    u32 reset_timeout;
    PIN_NAME_E pin_we;
    PIN_NAME_E pin_re;
    PIN_NAME_E pin_ale;
    PIN_NAME_E pin_cle;
    PIN_NAME_E pin_ce;
    PIN_NAME_E pin_se;
    const char* bbm_param_name; // host parameter that selects the scheme; null = the default name
    u32 block_offset;           // added to block numbers in the host's block selections
    u8 not_read;
    u8 wait_states;             // controller wait states
};

struct NAND_OTP_Sector {
    u32 sector;
    u32 block;
    u32 page;
    u32 column;
};

// OTP area description; num_otp_sectors 0 or less = no OTP.
struct NAND_OTP_Info {
    s32 num_otp_sectors;
    u8 entry_cmd_len;
    u8 entry_cmds[14];
    u8 confirm_flags;     // bit 0 read confirm, bit 1 program confirm
    u8 read_confirm_cmd;
    u8 prog_confirm_cmd;
    u8 not_read[14];
    NAND_OTP_Sector* sectors;
};

// One die of a multi-die device.
struct NandDieInfo {
    u32 id_word;        // low 16 bits replace DEVPARMS::device_id while the die is selected
    PIN_NAME_E ce_pin;
    u32 first_block;
    u32 last_block;
    u8 not_read[16];
};

// Sector groups of 64-bit devices; an entry with no sectors or size 0 ends the list.
struct DEVSECTORGROUPS {
    u32 addr_hi;
    u32 addr_lo;
    u32 sector_size;
    u32 num_sectors;
};

// 64-bit device parameters: held and handed back, never read by this module.
struct DEVPARMS_64 {
    u32 words[16];
};

#ifdef GANGNAND_TARGET_BUILD
#include <cstddef>
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS is 84 bytes on the programmer");
static_assert(offsetof(DEVPARMS, adapter_id) == 4, "");
static_assert(offsetof(DEVPARMS, maker_id) == 10, "");
static_assert(offsetof(DEVPARMS, device_id) == 12, "");
static_assert(offsetof(DEVPARMS, data_width) == 14, "");
static_assert(offsetof(DEVPARMS, num_sectors) == 20, "");
static_assert(offsetof(DEVPARMS, num_pins) == 24, "");
static_assert(offsetof(DEVPARMS, supply1) == 26, "");
static_assert(offsetof(DEVPARMS, supply2) == 28, "");
static_assert(offsetof(DEVPARMS, supply3) == 30, "");
static_assert(offsetof(DEVPARMS, erase_timeout) == 36, "");
static_assert(offsetof(DEVPARMS, prog_timeout) == 40, "");
static_assert(offsetof(DEVPARMS, bb_mark_pos) == 48, "");
static_assert(offsetof(DEVPARMS, dev_flags) == 52, "");
static_assert(offsetof(DEVPARMS, seq_flags) == 56, "");
static_assert(offsetof(DEVPARMS, alg_flags) == 60, "");
static_assert(offsetof(DEVPARMS, host64) == 64, "");
static_assert(sizeof(DEVPINS) == 8, "");
static_assert(sizeof(DEVSECTORS) == 8, "");
static_assert(sizeof(StdNandParams) == 36, "");
static_assert(sizeof(StdNandParamsPins) == 72, "StdNandParamsPins is 72 bytes on the programmer");
static_assert(offsetof(StdNandParamsPins, pin_we) == 36, "");
static_assert(offsetof(StdNandParamsPins, bbm_param_name) == 60, "");
static_assert(offsetof(StdNandParamsPins, block_offset) == 64, "");
static_assert(offsetof(StdNandParamsPins, wait_states) == 69, "");
static_assert(sizeof(NandDieInfo) == 32, "NandDieInfo is 32 bytes on the programmer");
static_assert(sizeof(DEVSECTORGROUPS) == 16, "");
static_assert(offsetof(NAND_OTP_Info, sectors) == 36, "");
#endif
