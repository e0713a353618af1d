// The host's description of one window of the data image, passed to program,
// verify and read. Shared with the host firmware, so its layout is fixed; on the
// programmer (32-bit pointers, big-endian) the offsets are those asserted below.
#pragma once

#include "Types.h"

struct ImagePageInfo {
    u8* beg_data_p;    // first byte of the buffered window
    u8* end_data_p;    // last byte of the window (inclusive)
    u32 beg_addr;      // image byte offset held at beg_data_p, low 32 bits
    u32 beg_sector;    // first sector (device block) of the window
    u32 num_sectors;   // sectors (blocks) in the window
    u8 reserved20;     // host data, not read
    u8 reserved21;
    u16 reserved22;
    u16 reserved24;
    u8 reserved26;
    u8 pad27;
    u32 beg_addr_hi;   // bits 32-63 of the image offset
    u32 buf_type;      // IMAGE_BUF_STREAM: the data may come through the mass-storage stream
    u32 reserved36;
    u64 stream_addr;   // where the stream must stand; all ones = beg_addr_hi:beg_addr

    static constexpr u32 IMAGE_BUF_STREAM = 4;
    static constexpr u64 STREAM_ADDR_FROM_BEG = ~u64(0);
};

#ifdef GANGNAND_TARGET_BUILD
#include <cstddef>
static_assert(sizeof(ImagePageInfo) == 48, "ImagePageInfo is 48 bytes on the programmer");
static_assert(offsetof(ImagePageInfo, beg_addr) == 8, "");
static_assert(offsetof(ImagePageInfo, beg_sector) == 12, "");
static_assert(offsetof(ImagePageInfo, num_sectors) == 16, "");
static_assert(offsetof(ImagePageInfo, beg_addr_hi) == 28, "");
static_assert(offsetof(ImagePageInfo, buf_type) == 32, "");
static_assert(offsetof(ImagePageInfo, stream_addr) == 40, "");
#endif
