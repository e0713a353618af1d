// A model of the GBBM2 schemes' control blocks and pages, written from their layouts (not
// from the module's code): which blocks a socket's bad blocks leave for the control blocks
// and replacements, the PCB and map pages with their spare bytes, the byte exchange of a
// 16-bit bus and the composed large pages. Shared by the scheme-bench and nandhost tests.
#pragma once

#include "Types.h"
#include "badblock/EccGen.h"
#include "support/SchemeHarnessTypes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gbbmmodel {

using bbtest::SchemeGeometry;
using Bytes = std::vector<u8>;

struct Layout {
    u32 uba = 0, unlocked = 20, rbaStart = 40, rbaBlocks = 2008;
};

// A layout as the host parameters give it.
inline std::map<std::string, u32> AreaValues(const Layout& l) {
    return {{"Unlocked area: Start block", l.unlocked},
            {"RBA area: Start block", l.rbaStart},
            {"RBA area: Number of blocks", l.rbaBlocks},
            {"UBA area: Start block", l.uba}};
}

// The host parameters of the GBBM2 schemes (33; 28 with "LPCB location in image file").
inline std::map<std::string, u32> Gbbm2Values(bool upcb, const Layout& l = {}) {
    std::map<std::string, u32> v = AreaValues(l);
    v["OS: Start block"] = 0;
    v["OS: Number of blocks"] = 0;
    if (upcb)
        v["LPCB location in image file"] = 0;
    return v;
}

// A socket's control blocks and replacements, found as the layout describes them.
struct Choice {
    u32 upcb1 = 0, upcb2 = 0, lpcb = 0;
    std::map<u32, u32> remap;
};

inline Choice Choose(const std::set<u32>& bad, const Layout& l, u32 blocks) {
    Choice c;
    u32 down = blocks - 1;
    while (bad.count(down))
        --down;
    c.lpcb = down--;
    u32 up = l.rbaStart;
    while (bad.count(up))
        ++up;
    c.upcb1 = up++;
    while (bad.count(up))
        ++up;
    c.upcb2 = up++;
    for (u32 b : bad) {
        if (b < l.unlocked) {
            while (bad.count(down))
                --down;
            c.remap[b] = down--;
        } else if (b < l.rbaStart) {
            while (bad.count(up))
                ++up;
            c.remap[b] = up++;
        }
    }
    return c;
}

inline void Swap(Bytes& b) {
    for (std::size_t k = 0; k + 1 < b.size(); k += 2)
        std::swap(b[k], b[k + 1]);
}

enum Kind { kUpcbPage, kLpcbPage, kUbmpPage, kLbmpPage };

// One generated page before any composition, exchanged when the bus and option say so.
// `lockedMapVersion` is byte 2 of the LBMP header.
inline Bytes ModelPage(Kind kind, const SchemeGeometry& g, const Layout& l, const std::set<u32>& bad,
                       const Choice& c, bool exchange, bool wideSpareBlank, u8 lockedMapVersion = 0x01) {
    Bytes p(g.PageBytes(), 0xFF);
    const u32 main = g.MainBytes();
    if (kind == kUpcbPage || kind == kLpcbPage) {
        std::memcpy(p.data(), kind == kUpcbPage ? "ULOCKPCH" : "LOCKPCHD", 8);
        const u32 blk = kind == kUpcbPage ? c.upcb2 : c.lpcb;
        p[8] = 1;
        p[9] = 0;
        p[10] = u8(blk);
        p[11] = u8(blk >> 8);
        std::fill_n(p.begin() + 12, 8, 0x00);
    } else {
        p[0] = 0xFE;
        p[1] = 0xFC;
        p[2] = kind == kLbmpPage ? lockedMapVersion : 0x01;
        p[3] = 0x00;
        std::size_t at = 4;
        for (u32 b : bad) {
            const bool unlocked = b >= l.unlocked && b < l.rbaStart;
            const bool locked = b < l.unlocked;
            if ((kind == kUbmpPage && unlocked) || (kind == kLbmpPage && locked)) {
                const u32 index = c.remap.at(b) - l.rbaStart;
                p[at] = u8(b);
                p[at + 1] = u8(b >> 8);
                p[at + 2] = u8(index);
                p[at + 3] = u8(index >> 8);
                at += 4;
            }
        }
    }
    if (g.mainWords == 512 && !(g.widthBits == 16 && wideSpareBlank)) {
        // The code itself is checked against its definition on its own (EccGenTest).
        EccGen3(p.data(), false);
        Bytes spare;
        if (kind != kLbmpPage) {
            const u32 address = kind == kUpcbPage   ? l.rbaStart * g.pagesPerBlock
                                : kind == kLpcbPage ? (g.blocks - 1) * g.pagesPerBlock
                                                    : l.rbaStart * g.pagesPerBlock + 2;
            spare = {u8(address), u8(address >> 8), u8(address >> 16)};
        }
        for (u8 v : {0xFE, 0xFF, 0xFF, int(ecc_gen[0]), int(ecc_gen[1]), int(ecc_gen[2]), 0x00, 0x00, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF})
            spare.push_back(v);
        std::copy(spare.begin(), spare.end(), p.begin() + main);
    } else if (g.mainWords == 1024 || g.mainWords == 2048) {
        p[main + 5] = 0xFE;
    }
    if (exchange)
        Swap(p);
    return p;
}

// A composed large page: sectors 0-1 from x (bytes 0-511), sectors 2-3 erased, the image's
// or map headers; slices as the composition names them.
inline Bytes PcbOver(const Bytes& x, const Bytes& base, const SchemeGeometry& g) {
    Bytes p = base;
    for (u32 s = 0; s < 2; ++s) {
        std::copy_n(x.begin(), 512, p.begin() + s * 512);
        std::copy_n(x.begin() + g.MainBytes(), 16, p.begin() + g.MainBytes() + s * 16);
    }
    return p;
}

inline Bytes MapComposed(const Bytes& b, const SchemeGeometry& g) {
    Bytes p(g.PageBytes(), 0xFF);
    for (u32 s = 0; s < 4; ++s) {
        if (s < 2)
            std::copy_n(b.begin(), 512, p.begin() + s * 512);
        else
            std::copy_n(b.begin(), 4, p.begin() + s * 512);
        std::copy_n(b.begin() + g.MainBytes(), 16, p.begin() + g.MainBytes() + s * 16);
    }
    return p;
}

// What scheme 28 hands a socket: on 512-word pages the pages of 33 with the address and code
// on either bus; on large pages the PCB pages over each control block's image page 0 (the
// LPCB's over `lpcbImage`), the second UPCB naming the first, page 1 the map pages.
inline Bytes UpcbControlPage(u32 d, u32 page, const SchemeGeometry& g, const Bytes& image, const Layout& l,
                             const std::set<u32>& bad, bool exchange, u32 lpcbImage) {
    const Choice c = Choose(bad, l, g.blocks);
    auto model = [&](Kind k) { return ModelPage(k, g, l, bad, c, exchange, false); };
    const u32 logical = g.blocks - l.rbaBlocks - l.uba + d;
    if (g.mainWords == 512) {
        if (d == 0)
            return page < 2 ? model(kUpcbPage) : page < 4 ? Bytes(g.PageBytes(), 0xFF) : model(kUbmpPage);
        if (d == 2)
            return page < 2   ? model(kLpcbPage)
                   : page < 4 ? bbtest::ImagePage(image, g, logical, page)
                              : model(kLbmpPage);
        return Bytes(g.PageBytes(), 0xFF);
    }
    if (page == 1)
        return MapComposed(model(d == 2 ? kLbmpPage : kUbmpPage), g);
    if (page > 1)
        return Bytes(g.PageBytes(), 0xFF);
    if (d == 2)
        return PcbOver(model(kLpcbPage), bbtest::ImagePage(image, g, lpcbImage, 0), g);
    Bytes p = PcbOver(model(kUpcbPage), bbtest::ImagePage(image, g, logical, 0), g);
    if (d == 1) {
        for (u32 sector = 0; sector < 2; ++sector) {
            Bytes field = {u8(c.upcb1), u8(c.upcb1 >> 8)};
            if (exchange)
                std::swap(field[0], field[1]);
            std::copy(field.begin(), field.end(), p.begin() + sector * 512 + 10);
        }
    }
    return p;
}

} // namespace gbbmmodel
