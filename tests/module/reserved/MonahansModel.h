// The Monahans family on the scheme bench: its devices (64-byte spare areas, few pages),
// a scheme set up over a pattern image, and the model of the relocation table page each
// socket must receive (replacements given by the case, codes from the library).
#pragma once

#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "badblock/codes/ReservedAreaCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace montest {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;

constexpr u32 kUnplaced = 0xFFFFFFFF;
constexpr u32 kHidden = 0xFFFF;

const std::string kR = "MON: Number of Reserved blocks";
const std::string kX = "MON: Next Block of Reserved Area";
const std::string kFill = "MON: Force filling FF to reserved bad block tables";
const std::string kSpare = "Spare area";

inline SchemeGeometry Geo(u32 blocks, u32 pages = 64, u8 width = 8) {
    return skiptest::Geometry(blocks, pages, 40, width == 16 ? 32 : 64, width);
}

inline SchemeSetup PoolSetup(u32 id, std::map<std::string, u32> values, SchemeGeometry g,
                             u32 imageBlocks = 8) {
    return skiptest::MakeSetup(id, g, imageBlocks, std::move(values));
}

// One table entry: the bad block and the replacement field as written.
struct Entry {
    u32 bad;
    u32 field;
};

enum class Code {
    NONE,
    SIX_BYTE,
    BOOT_ROM_EXCHANGED,
    BOOT_ROM_AS_HELD,
    HAMMING,             // two 256-byte codes a sector at 40 + 6k, x16 pairs exchanged
    HAMMING_AS_COMPUTED, // the same in the code's own order on x16 too
    ON_CHIP_ERASED,      // spare 16k + 8 .. 16k + 15 erased, no code
};

// Sector k's six code bytes at spare 40 + 6k, pairs exchanged when `exchange`.
inline void PutSectorCode(Bytes& p, u32 main, u32 k, const u8* ecc, bool exchange) {
    for (u32 i = 0; i < 6; ++i)
        p[main + 40 + 6 * k + i] = ecc[exchange ? i ^ 1 : i];
}

// The table page the devices must receive: 0xFF, "NR", the count and the entries as the
// device takes them (16-bit fields low byte first; the x16 buffer holds them exchanged),
// the image's bytes from 4R + 4 on, then the code.
inline Bytes TablePage(const SchemeSetup& s, u32 reserved, const std::vector<Entry>& entries, Code code) {
    const SchemeGeometry& g = s.geometry;
    const Bytes image = bbtest::ImagePage(s.image, g, 0, g.pagesPerBlock - 1);
    Bytes p(g.PageBytes(), 0xFF);
    std::copy(image.begin() + 4 * reserved + 4, image.end(), p.begin() + 4 * reserved + 4);
    auto field = [&](u32 at, u32 v) {
        if (g.widthBits == 16)
            StoreBE16(p.data() + at, u16(v));
        else
            StoreLE16(p.data() + at, u16(v));
    };
    field(0, 0x524E);
    field(2, u32(entries.size()));
    for (std::size_t j = 0; j < entries.size(); ++j) {
        field(u32(4 + 4 * j), entries[j].bad);
        field(u32(6 + 4 * j), entries[j].field);
    }
    const u32 m = g.MainBytes();
    const bool x16 = g.widthBits == 16;
    switch (code) {
    case Code::NONE:
        break;
    case Code::SIX_BYTE:
        for (u32 k = 0; k < m / 512; ++k) {
            u8 ecc[6];
            ECC_Monahans_6BYTE(p.data() + 512 * k, ecc, u8(g.WordBytes()));
            PutSectorCode(p, m, k, ecc, x16);
        }
        break;
    case Code::HAMMING:
    case Code::HAMMING_AS_COMPUTED:
        for (u32 k = 0; k < m / 512; ++k) {
            u8 ecc[6];
            ECC_Monahans_2_3BByte(p.data() + 512 * k, ecc);
            PutSectorCode(p, m, k, ecc, x16 && code == Code::HAMMING);
        }
        break;
    case Code::ON_CHIP_ERASED:
        for (u32 k = 0; k < m / 512; ++k)
            std::fill(p.begin() + m + 16 * k + 8, p.begin() + m + 16 * k + 16, u8(0xFF));
        break;
    case Code::BOOT_ROM_EXCHANGED:
    case Code::BOOT_ROM_AS_HELD: {
        Bytes stream = p;
        if (code == Code::BOOT_ROM_EXCHANGED && x16)
            for (std::size_t i = 0; i + 1 < stream.size(); i += 2)
                std::swap(stream[i], stream[i + 1]);
        u8 ecc[30];
        CalBootRomEcc(stream.data(), ecc);
        for (u32 i = 0; i < 30; ++i)
            p[m + 32 + i] = ecc[29 - (x16 ? i ^ 1 : i)];
        break;
    }
    }
    return p;
}

// The pool's rule with the area at the top (X = D): the j-th listed bad block takes the
// (j + 1)-th block from D - 1 down that is not listed; pool blocks are written 0xFFFF.
inline std::vector<Entry> TopPoolEntries(const std::vector<u32>& bad, u32 blocks, u32 reserved) {
    std::vector<Entry> out;
    u32 next = blocks;
    for (u32 b : bad) {
        do
            --next;
        while (std::find(bad.begin(), bad.end(), next) != bad.end());
        out.push_back({b, b >= blocks - reserved ? kHidden : next});
    }
    return out;
}

inline std::vector<u32> Range(u32 first, u32 last) {
    return skiptest::Range(first, last - first + 1);
}

// The program selection holds every block but those in `out` (inclusive ranges).
inline void ExpectUnselected(const SchemeRunResult& r, const std::vector<std::pair<u32, u32>>& out) {
    for (u32 b = 0; b < r.programSelection.size(); ++b) {
        bool left = false;
        for (auto [a, z] : out)
            left = left || (b >= a && b <= z);
        ASSERT_EQ(r.programSelection[b], !left) << b;
    }
}

// Socket index `socket` was reported failed (READ, address 0, value 1).
inline bool Failed(const SchemeRunResult& r, int socket) {
    return std::any_of(r.misCompares.begin(), r.misCompares.end(), [&](const auto& c) {
        return c.op == AlgorithmTypes::READ && c.socketMask == (1u << socket) && c.address == 0 &&
               c.value == 1;
    });
}

} // namespace montest
