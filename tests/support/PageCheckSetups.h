// The setups of the page-check schemes in their tests, where a mark in the page (not the
// spare's factory mark) decides: 219's main-area run under a partition table, 290's
// mid-page mark on its 2048 + 64-byte device.
#pragma once

#include "support/SchemeHarness.h"

#include <map>
#include <string>

namespace pagecheck {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

inline constexpr u32 kQmpMainAreaMark = 219;
inline constexpr u32 kMtk8636 = 290;
inline constexpr u32 kMainAreaImageBlocks = 20;

// 219: 64 blocks of 4 pages; x8: 2048 + 128 bytes, x16: 1024 + 64 words.
inline SchemeGeometry MainAreaGeometry(u8 widthBits = 8) {
    SchemeGeometry g;
    g.blocks = 64;
    g.pagesPerBlock = 4;
    g.maxBad = 8;
    g.widthBits = widthBits;
    if (widthBits == 16) {
        g.mainWords = 1024;
        g.spareWords = 64;
    }
    return g;
}

// 219: one partition 0-19 with 16 blocks of data; the image's main bytes the mark may be
// read from (the first 32 of every page) erased, so the power-down re-scan of the
// programmed blocks finds them good.
inline SchemeSetup MainAreaMarkSetup(std::map<std::string, u32> params, SchemeGeometry g = MainAreaGeometry(),
                                     u32 detection = 1) {
    SchemeSetup s;
    s.uniqueId = kQmpMainAreaMark;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, kMainAreaImageBlocks);
    for (std::size_t page = 0; page < s.image.size() / g.PageBytes(); ++page)
        for (u32 k = 0; k < 32; ++k)
            s.image[page * g.PageBytes() + k] = 0xFF;
    for (u32 p = 1; p <= 16; ++p) {
        const std::string n = "QMP Partition " + std::to_string(p) + " ";
        s.values[n + "Start"] = p == 1 ? 0 : 0xFFFFFFFF;
        s.values[n + "End"] = p == 1 ? 19 : 0xFFFFFFFF;
        s.values[n + "Length"] = p == 1 ? 16 : 0;
    }
    if (detection)
        s.values["bad block detection"] = detection;
    for (const auto& [name, value] : params)
        s.values[name] = value;
    return s;
}

// 290: 32 blocks of 4 pages of 2048 + 64 bytes.
inline SchemeGeometry Mtk8636Geometry() {
    SchemeGeometry g;
    g.blocks = 32;
    g.pagesPerBlock = 4;
    g.spareWords = 64;
    g.maxBad = 4;
    g.areaBlocks = 8;
    return g;
}

inline SchemeSetup Mtk8636Setup(SchemeGeometry g = Mtk8636Geometry()) {
    SchemeSetup s;
    s.uniqueId = kMtk8636;
    s.geometry = g;
    s.values = {{"bad block detection", 1}};
    s.image = bbtest::PatternImage(g, 8);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

} // namespace pagecheck
