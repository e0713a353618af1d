// Size and organisation of a simulated NAND die. Main and spare sizes are in bus words:
// bytes on an 8-bit bus, 16-bit words on a 16-bit bus.
#pragma once

#include <cstdint>

namespace sim {

struct NandGeometry {
    std::uint32_t mainWords = 2048;
    std::uint32_t spareWords = 128;
    std::uint32_t pagesPerBlock = 64;
    std::uint32_t blocks = 2048;
    unsigned busWidth = 8; // 8 or 16
    // Small-page command set (512-byte class): read pointers 0x00/0x01/0x50, one column
    // cycle, no 0x30 confirm; the read starts on the last address cycle.
    bool smallPage = false;
    // Row address cycles; 0 derives them from the number of rows (two up to 65536 rows,
    // else three). Only the small-page read needs the count: every other sequence ends
    // with its confirm command.
    unsigned rowCycles = 0;

    std::uint32_t PageWords() const { return mainWords + spareWords; }
    unsigned BytesPerWord() const { return busWidth == 16 ? 2 : 1; }
    std::uint32_t PageBytes() const { return PageWords() * BytesPerWord(); }
    std::uint32_t Rows() const { return blocks * pagesPerBlock; }
    std::uint16_t WordMask() const { return busWidth == 16 ? 0xFFFF : 0x00FF; }
    unsigned RowAddressCycles() const {
        if (rowCycles != 0)
            return rowCycles;
        return Rows() > 0x10000 ? 3 : 2;
    }
    unsigned ColumnAddressCycles() const { return smallPage ? 1 : 2; }

    // The programmer's own device: 2 Gbit, x8, 2048+128 bytes, 64 pages, 2048 blocks.
    static NandGeometry Default() { return {}; }
    static NandGeometry LargePage2k64(std::uint32_t blocks = 1024) { return {2048, 64, 64, blocks, 8}; }
    static NandGeometry LargePage4k224(std::uint32_t blocks = 2048) { return {4096, 224, 128, blocks, 8}; }
    static NandGeometry SmallPage512(std::uint32_t blocks = 4096) {
        NandGeometry g{512, 16, 32, blocks, 8};
        g.smallPage = true;
        return g;
    }
    // The same organisation on a 16-bit bus: half the words per page.
    static NandGeometry X16(NandGeometry g) {
        g.mainWords /= 2;
        g.spareWords /= 2;
        g.busWidth = 16;
        return g;
    }
};

} // namespace sim
