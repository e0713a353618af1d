// The HiFFS map page as the target reads it, written here from its definition for the
// tests of both HiFFS schemes: signature 0E C7 B3 5D, header bytes 4-11, 120 little-endian
// entries from 12 (0xFFFFFFFF from the area's end on), zeros at 492-507 and the sum of the
// first 127 little-endian words at 508.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace hiffsref {

constexpr std::uint32_t kFree = 0x00FFFFFF, kMapBlk = 0x00FFFFFC, kBadBlk = 0x00FFFFF9;

// The page's 512 bytes for entries first .. first + 119 of an area of `count` entries;
// entries not named are free.
inline std::vector<std::uint8_t> MapPage(const std::vector<std::uint8_t>& header8,
                                         const std::map<std::uint32_t, std::uint32_t>& entries,
                                         std::uint32_t count, std::uint32_t first = 0) {
    std::vector<std::uint8_t> p(512, 0x00);
    p[0] = 0x0E, p[1] = 0xC7, p[2] = 0xB3, p[3] = 0x5D;
    for (std::size_t k = 0; k < header8.size() && k < 8; ++k)
        p[4 + k] = header8[k];
    for (std::uint32_t k = 0; k < 120; ++k) {
        const std::uint32_t i = first + k;
        const std::uint32_t v = i >= count ? 0xFFFFFFFF : entries.count(i) ? entries.at(i) : kFree;
        for (std::uint32_t b = 0; b < 4; ++b)
            p[12 + 4 * k + b] = std::uint8_t(v >> (8 * b));
    }
    std::uint32_t sum = 0;
    for (std::uint32_t w = 0; w < 127; ++w)
        for (std::uint32_t b = 0; b < 4; ++b)
            sum += std::uint32_t(p[4 * w + b]) << (8 * b);
    for (std::uint32_t b = 0; b < 4; ++b)
        p[508 + b] = std::uint8_t(sum >> (8 * b));
    return p;
}

// The header of "ADI With HiFFS System": the u32 sequence and the u32 page index.
inline std::vector<std::uint8_t> SequenceAndPage(std::uint32_t seq, std::uint32_t page) {
    return {std::uint8_t(seq),  std::uint8_t(seq >> 8),  std::uint8_t(seq >> 16),  std::uint8_t(seq >> 24),
            std::uint8_t(page), std::uint8_t(page >> 8), std::uint8_t(page >> 16), std::uint8_t(page >> 24)};
}

// The page as "ADI With HiFFS System" writes it (`pageBytes` of main then spare, the spare
// from `mainBytes`): the map page of copy `copy`, page `page` (`perCopy` pages a copy),
// spare bytes 8-10 the page code of the first 512 bytes (`code`), 11, 12 and 14 the spare
// code over spare bytes 2-7 (`spareCode`), the rest 0xFF.
template <class PageCode, class SpareCode>
std::vector<std::uint8_t> AdiPage(const std::map<std::uint32_t, std::uint32_t>& entries, std::uint32_t count,
                                  std::uint32_t copy, std::uint32_t page, std::uint32_t mainBytes,
                                  std::uint32_t pageBytes, PageCode code, SpareCode spareCode) {
    const std::uint32_t perCopy = (count + 119) / 120;
    std::vector<std::uint8_t> p =
        MapPage(SequenceAndPage(copy * perCopy + page, page), entries, count, page * 120);
    p.resize(pageBytes, 0xFF);
    std::uint8_t* spare = p.data() + mainBytes;
    code(p.data(), spare + 8);
    std::uint8_t s[3];
    spareCode(spare + 2, s);
    spare[11] = s[0];
    spare[12] = s[1];
    spare[14] = s[2];
    return p;
}

} // namespace hiffsref
