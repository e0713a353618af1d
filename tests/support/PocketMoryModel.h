// The PocketMory pages as the file system reads them, written here from their layout and
// not from the module: the 53-bit BCH remainder by plain polynomial division, the spare
// area around it, and the VFL context record built from the facts a test names (its list,
// count, bitmap bits and slot bytes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace pmmodel {

using Bytes = std::vector<std::uint8_t>;

// data(x) x^53 mod g(x), g = 0x3CF650C4FC8BFD, the first bit the highest coefficient;
// the remainder from x^52 down, left-aligned in seven bytes.
inline Bytes Bch53(const std::uint8_t* d, std::size_t n) {
    constexpr std::uint64_t g = 0x3CF650C4FC8BFDull, top = 1ull << 52, mask = (1ull << 53) - 1;
    std::uint64_t r = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const bool fb = ((r & top) != 0) != (((d[i] >> bit) & 1) != 0);
            r = (r << 1) & mask;
            if (fb)
                r ^= g & mask;
        }
    Bytes code(7);
    const std::uint64_t v = r << 3;
    for (int k = 0; k < 7; ++k)
        code[std::size_t(k)] = std::uint8_t(v >> (48 - 8 * k));
    return code;
}

// The spare bytes of a scheme page over `main` (2048 or 4096 bytes; any other size gets
// only its first four bytes), in a spare area of `spareBytes` bytes that starts erased.
// Type 1: the context page (0x00 at spare byte 8); type 0: the slot-status page.
inline Bytes Spare(const Bytes& main, std::size_t spareBytes, int type) {
    Bytes spare(spareBytes, 0xFF);
    spare[1] = 0x00;
    if (main.size() != 2048 && main.size() != 4096)
        return spare;
    const std::size_t groups = main.size() / 512, first = main.size() == 2048 ? 16 : 24;
    if (type == 1)
        spare[8] = 0x00;
    for (std::size_t i = 0; i < groups; ++i) {
        const Bytes c = Bch53(&main[512 * i], 512);
        std::copy(c.begin(), c.end(), spare.begin() + std::ptrdiff_t(first + 8 * i));
        spare[first + 8 * i + 7] = 0x00;
    }
    const std::size_t at = first + 8 * groups; // the code over spare bytes 4 to at - 1
    Bytes block(spare.begin() + 4, spare.begin() + std::ptrdiff_t(at));
    block.resize(512, 0xFF);
    const Bytes c = Bch53(block.data(), 512);
    for (std::size_t copy : {at, at + 8}) {
        std::copy(c.begin(), c.end(), spare.begin() + std::ptrdiff_t(copy));
        spare[copy + 7] = 0x00;
    }
    return spare;
}

struct Record {
    std::uint32_t bank = 0;
    std::uint16_t firstBlock = 0; // entry 0 of the ten first blocks
    std::uint32_t slotCode = 3;
    std::uint16_t count = 0;
    std::uint16_t planeCount = 0;
    std::map<std::size_t, std::uint16_t> list; // entries other than 0
    std::vector<std::uint32_t> bitmapBlocks;   // bad blocks whose bitmap bit is cleared
    std::uint8_t slots[4] = {0, 0, 0, 0};
};

inline void LE(Bytes& b, std::size_t at, std::uint32_t v, int n) {
    for (int k = 0; k < n; ++k)
        b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// The 2012 bytes, little-endian fields.
inline Bytes RecordBytes(const Record& r) {
    Bytes b(2012, 0x00);
    LE(b, 0, r.bank, 4);
    for (std::size_t i = 0; i < 65; ++i)
        LE(b, 4 + 2 * i, i < 10 ? std::uint32_t(r.firstBlock + i) : 0xFFFF, 2);
    LE(b, 136, 0xFFFFFFFF, 4);
    LE(b, 140, r.slotCode, 4);
    LE(b, 144, r.count, 2);
    LE(b, 150, r.planeCount, 2);
    for (const auto& [i, v] : r.list)
        LE(b, 152 + 2 * i, v, 2);
    std::fill(b.begin() + 1752, b.begin() + 2008, 0xFF);
    for (std::uint32_t x : r.bitmapBlocks)
        b[1752 + (x >> 6)] &= std::uint8_t(~(1u << (7 - ((x >> 3) & 7))));
    for (std::size_t k = 0; k < 4; ++k)
        b[2008 + k] = r.slots[k];
    return b;
}

// The context page: the record over a zeroed main area, then its spare bytes.
inline Bytes ContextPage(const Record& r, std::size_t mainBytes = 2048, std::size_t spareBytes = 128) {
    Bytes main(mainBytes, 0x00);
    const Bytes rec = RecordBytes(r);
    std::copy_n(rec.begin(), std::min(rec.size(), mainBytes), main.begin());
    Bytes page = main;
    const Bytes spare = Spare(main, spareBytes, 1);
    page.insert(page.end(), spare.begin(), spare.end());
    return page;
}

// The slot-status page: the four slot bytes over an erased main area.
inline Bytes StatusPage(const std::uint8_t slots[4], std::size_t mainBytes = 2048,
                        std::size_t spareBytes = 128) {
    Bytes main(mainBytes, 0xFF);
    std::copy_n(slots, 4, main.begin());
    Bytes page = main;
    const Bytes spare = Spare(main, spareBytes, 0);
    page.insert(page.end(), spare.begin(), spare.end());
    return page;
}

} // namespace pmmodel
