// The file-system schemes' CRC-32 sets against zlib's crc32 (Debian's zlib1g-dev) on random
// data: the FlashFX map's CRC is zlib's value, the UBI header CRC its complement. Native
// build only; without the library the test is left out.
#ifdef GANGNAND_HAVE_ZLIB

#include "badblock/codes/CodeSets.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(CodeZlibOracleTest, FileSystemCrcsAreZlibsCrc32) {
    std::mt19937 rng(41u);
    for (size_t len : {0u, 1u, 3u, 60u, 248u, 512u, 2176u, 70000u}) {
        std::vector<u8> d(len);
        for (u8& b : d)
            b = u8(rng());
        const u32 zlib = u32(crc32(crc32(0L, Z_NULL, 0), d.data(), uInt(len)));
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            EXPECT_EQ(Crc32Ieee(d.data(), u32(len), form), zlib) << "len " << len;
            EXPECT_EQ(UbiHdrCrc(d.data(), u32(len), form), ~zlib) << "len " << len;
        }
    }
}

} // namespace

#endif
