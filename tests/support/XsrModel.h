// A model of the XSR schemes' control blocks and pages (schemes 77 and 172), written from
// their layouts on top of the GBBM2 model: the six control blocks, the partition page of the
// example partitions, the spare bytes with the sector code, doubled and composed pages.
// Shared by the scheme-bench and nandhost tests.
#pragma once

#include "badblock/codes/FileSystemCodes.h"
#include "support/GbbmModel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace xsrmodel {

using bbtest::SchemeGeometry;
using Bytes = std::vector<u8>;
using gbbmmodel::Choice;
using gbbmmodel::Layout;
using gbbmmodel::ModelPage;

// A device of the scheme-bench cases: 2048 blocks of the given page geometry.
inline SchemeGeometry Geometry(u32 mainWords, u32 spareWords, u8 width, u32 pages) {
    SchemeGeometry g;
    g.blocks = 2048;
    g.pagesPerBlock = pages;
    g.mainWords = mainWords;
    g.spareWords = spareWords;
    g.widthBits = width;
    return g;
}

// The example partitions as host parameters: IDs 0x11/0x33/0x55, attributes 0x22/0x44/0x66,
// starts 0/100/600, lengths 100/400/800.
inline void ExamplePartitions(std::map<std::string, u32>& values) {
    const u32 ids[3] = {0x11, 0x33, 0x55}, attributes[3] = {0x22, 0x44, 0x66}, starts[3] = {0, 100, 600},
              lengths[3] = {100, 400, 800};
    for (u32 i = 0; i < 3; ++i) {
        const std::string n = "Partition " + std::to_string(i + 1);
        values[n + " ID"] = ids[i];
        values[n + " Attribute"] = attributes[i];
        values[n + " Start"] = starts[i];
        values[n + " Length"] = lengths[i];
    }
}

// The host parameters of 77 and 262: the layout, the example partitions, the record size.
inline std::map<std::string, u32> PiaValues(const Layout& l = {}) {
    std::map<std::string, u32> v = gbbmmodel::AreaValues(l);
    ExamplePartitions(v);
    v["Partition Table Format start size"] = 0;
    return v;
}

// The host parameters of 172: unlocked part from 20, RBA 40-2047, a boot area of `boot`
// blocks, the example partitions.
inline std::map<std::string, u32> AdiValues(u32 boot = 3) {
    std::map<std::string, u32> v = {{"Unlocked area: Start block", 20},
                                    {"RBA area: Start block", 40},
                                    {"RBA area: Number of blocks", 2008},
                                    {"BootCode SizeBlock", boot},
                                    {"Partition Table Format start size", 0}};
    ExamplePartitions(v);
    return v;
}

inline void Swap(Bytes& b) {
    gbbmmodel::Swap(b);
}

// The example's page: "XSRPARTI", the version, three records (the count rule gives 1 + the
// two non-zero starts).
inline Bytes PartiMain(u32 mainBytes) {
    Bytes p = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 0x03, 0, 0, 0,
               0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x00, 0, 0, 0, 0x64, 0, 0, 0,
               0x33, 0, 0, 0, 0x44, 0, 0, 0, 0x64, 0, 0, 0, 0x90, 1, 0, 0,
               0x55, 0, 0, 0, 0x66, 0, 0, 0, 0x58, 2, 0, 0, 0x20, 3, 0, 0};
    p.resize(mainBytes, 0xFF);
    return p;
}

// The six control blocks (erased, erased, UPCB, UPCB2 from the RBA's bottom; LPCB, LPCB2
// from the top) and the replacements after them.
struct Choice6 {
    u32 control[6];
    Choice pages; // what the pages name: upcb2 = the second UPCB, lpcb = the LPCB
};

inline Choice6 Choose6(const std::set<u32>& bad, const Layout& l, u32 blocks) {
    Choice6 c{};
    u32 down = blocks - 1;
    for (u32 k : {4u, 5u}) {
        while (bad.count(down))
            --down;
        c.control[k] = down--;
    }
    u32 up = l.rbaStart;
    for (u32 k : {0u, 1u, 2u, 3u}) {
        while (bad.count(up))
            ++up;
        c.control[k] = up++;
    }
    for (u32 b : bad) {
        if (b < l.unlocked) {
            while (bad.count(down))
                --down;
            c.pages.remap[b] = down--;
        } else if (b < l.rbaStart) {
            while (bad.count(up))
                ++up;
            c.pages.remap[b] = up++;
        }
    }
    c.pages.upcb2 = c.control[3];
    c.pages.lpcb = c.control[4];
    return c;
}

// A generated page of 77: the GBBM2 layouts, then its own spare bytes by page size.
inline Bytes PiaPage(int kind, const SchemeGeometry& g, const Layout& l, const std::set<u32>& bad, const Choice6& c,
              bool exchange) {
    Bytes p;
    if (kind == 1) {
        p = PartiMain(g.MainBytes());
        p.resize(g.PageBytes(), 0xFF);
    } else {
        const gbbmmodel::Kind k = kind == 0   ? gbbmmodel::kUpcbPage
                                  : kind == 2 ? gbbmmodel::kLpcbPage
                                  : kind == 3 ? gbbmmodel::kUbmpPage
                                              : gbbmmodel::kLbmpPage;
        p = ModelPage(k, g, l, bad, c.pages, false, true);
    }
    const u32 main = g.MainBytes();
    if (g.mainWords == 512 && g.widthBits == 16) {
        p[main + 5] = 0xFE;
        p[main + 21] = 0xFE;
    } else if (g.mainWords != 512) {
        // The code itself is checked against its definition on its own.
        u8 code[4];
        XsrRfsEcc(p.data(), code);
        p[main + 5] = 0xFE;
        std::copy_n(code, 4, p.begin() + main + 8);
    }
    if (exchange)
        Swap(p);
    return p;
}

inline Bytes Blank(const SchemeGeometry& g) {
    return Bytes(g.PageBytes(), 0xFF);
}

// [X, X, Y, Y]: sectors and first slices of x twice, then of y (null: erased).
inline Bytes Pair(const Bytes& x, const Bytes* y, const SchemeGeometry& g) {
    Bytes p = Blank(g);
    const u32 main = g.MainBytes();
    for (u32 s = 0; s < 4; ++s) {
        const Bytes* from = s < 2 ? &x : y;
        if (!from)
            continue;
        std::copy_n(from->begin(), 512, p.begin() + s * 512);
        std::copy_n(from->begin() + main, 16, p.begin() + main + s * 16);
    }
    return p;
}

inline Bytes Doubled(const Bytes& x) {
    Bytes p = x;
    std::copy_n(x.begin(), 512, p.begin() + 512);
    return p;
}

// What control block d hands out on page `page`, from the scheme's pages `model(kind)`:
// 512-word pages as they are (8-bit bus) or doubled (16-bit bus), large pages composed, the
// map pages by `map(kind)`.
template <class Model, class Map>
Bytes SixBlockControlPage(u32 d, u32 page, const SchemeGeometry& g, Model model, Map map) {
    if (g.mainWords == 512 && g.widthBits == 8) {
        if (d == 2)
            return page < 2 ? model(0) : page < 4 ? Blank(g) : model(3);
        if (d == 4)
            return page < 2 ? model(2) : page < 4 ? model(1) : model(4);
        return Blank(g);
    }
    if (g.mainWords == 512) {
        if (d == 2)
            return page == 0 ? Doubled(model(0)) : page == 2 || page == 3 ? Doubled(model(3)) : Blank(g);
        if (d == 4)
            return page == 0   ? Doubled(model(2))
                   : page == 1 ? Doubled(model(1))
                   : page < 4  ? Doubled(model(4))
                               : Blank(g);
        return Blank(g);
    }
    if (d == 2 && page == 0)
        return Pair(model(0), nullptr, g);
    if (d == 2 && page == 1)
        return map(3);
    if (d == 4 && page == 0) {
        const Bytes parti = model(1);
        return Pair(model(2), &parti, g);
    }
    if (d == 4 && page == 1)
        return map(4);
    return Blank(g);
}

inline Bytes PiaControlPage(u32 d, u32 page, const SchemeGeometry& g, const Layout& l,
                            const std::set<u32>& bad, bool exchange) {
    const Choice6 c = Choose6(bad, l, g.blocks);
    auto model = [&](int k) { return PiaPage(k, g, l, bad, c, exchange); };
    return SixBlockControlPage(d, page, g, model, [&](int k) { return gbbmmodel::MapComposed(model(k), g); });
}

// Scheme 172: the boot area's bad blocks (below 8) get no replacement and no map entry.
inline std::set<u32> PastBootArea(const std::set<u32>& bad) {
    return std::set<u32>(bad.lower_bound(8), bad.end());
}

// A generated page of 172: 77's layouts with the LPCB naming the second LPCB, the "XSRPARTI"
// page of version 00 00 01 00, the locked map from block 8, on large pages the rotated
// 3-byte code; kind 5 the empty map.
inline Bytes AdiPage(int kind, const SchemeGeometry& g, const Layout& l, const std::set<u32>& bad,
                     bool exchange) {
    const std::set<u32> mapped = PastBootArea(bad);
    Choice6 c = Choose6(mapped, l, g.blocks);
    c.pages.lpcb = c.control[5];
    Bytes p;
    if (kind == 1) {
        p = PartiMain(g.MainBytes());
        p[9] = 0x00;
        p.resize(g.PageBytes(), 0xFF);
    } else if (kind == 5) {
        p = ModelPage(gbbmmodel::kLbmpPage, g, l, {}, c.pages, false, true);
    } else {
        const gbbmmodel::Kind k = kind == 0   ? gbbmmodel::kUpcbPage
                                  : kind == 2 ? gbbmmodel::kLpcbPage
                                  : kind == 3 ? gbbmmodel::kUbmpPage
                                              : gbbmmodel::kLbmpPage;
        p = ModelPage(k, g, l, mapped, c.pages, false, true);
    }
    const u32 main = g.MainBytes();
    if (g.mainWords == 512 && g.widthBits == 16) {
        p[main + 5] = 0xFE;
        p[main + 21] = 0xFE;
    } else if (g.mainWords != 512) {
        // The code itself is checked against its definition on its own.
        u8 code[3];
        XsrAdiEcc(p.data(), code, g.widthBits / 8);
        p[main + 5] = 0xFE;
        std::copy_n(code, 3, p.begin() + main + 8);
    }
    if (exchange)
        Swap(p);
    return p;
}

inline Bytes AdiControlPage(u32 d, u32 page, const SchemeGeometry& g, const Layout& l,
                            const std::set<u32>& bad, bool exchange) {
    auto model = [&](int k) { return AdiPage(k, g, l, bad, exchange); };
    // The large map pages: the map, then the empty map.
    return SixBlockControlPage(d, page, g, model, [&](int k) {
        const Bytes empty = model(5);
        return Pair(model(k), &empty, g);
    });
}

} // namespace xsrmodel
