// A model of the GBBM version 2.2 schemes' control pages (95, 112), written from their
// layouts on top of the XSR model: the six control blocks, the UPCB pages naming each other,
// the LPCB page naming the second LPCB, the EPIA page, block maps of four 512-byte sub-pages,
// and on large pages each composed sector's complemented code in its slice. Shared by the
// scheme-bench and nandhost tests.
#pragma once

#include "badblock/EccGen.h"
#include "support/GbbmModel.h"
#include "support/XsrModel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gbbm22model {

using bbtest::SchemeGeometry;
using Bytes = std::vector<u8>;
using gbbmmodel::Layout;
using xsrmodel::Blank;
using xsrmodel::Choice6;

// The EPIA host parameters of a case; an empty optional text is left out.
struct Epia {
    u32 id = 0x12345678, size = 512;
    std::string inf1 = "EPIA-ONE", inf2;
    bool hasInf1 = true, hasInf2 = false;
};

// The host parameters of 95 and 112: the three example partitions by "NumOfPartEntry", the
// layout, the EPIA number and size, and its texts.
inline void Gbbm22Values(const Layout& l, const Epia& e, std::map<std::string, u32>& values,
                         std::map<std::string, std::string>& texts) {
    values = gbbmmodel::AreaValues(l);
    values["NumOfPartEntry"] = 3;
    values["EPIAID"] = e.id;
    values["EPIASize"] = e.size;
    xsrmodel::ExamplePartitions(values);
    if (e.hasInf1)
        texts["EPIAInf1"] = e.inf1;
    if (e.hasInf2)
        texts["EPIAInf2"] = e.inf2;
}

enum Kind { kUpcb, kParti, kLpcb, kUbmp, kLbmp, kUpcb2, kEpia };

inline void PutLE16(Bytes& p, std::size_t at, u32 v) {
    p[at] = u8(v);
    p[at + 1] = u8(v >> 8);
}

inline Bytes Pcb(const char* signature, u32 blk, const SchemeGeometry& g) {
    Bytes p(g.PageBytes(), 0xFF);
    std::memcpy(p.data(), signature, 8);
    p[8] = 1;
    p[9] = 0;
    PutLE16(p, 10, blk);
    std::fill_n(p.begin() + 12, 8, 0x00);
    return p;
}

// The map of one part: sub-pages of 127 entries, each with its header, as many as the main
// area holds (at most four).
inline Bytes SubPageMap(bool unlockedPart, const SchemeGeometry& g, const Layout& l,
                        const std::vector<u32>& listed, const Choice6& c) {
    Bytes p(g.PageBytes(), 0xFF);
    const u32 subPages = std::min<u32>(4, g.MainBytes() / 512);
    for (u32 k = 0; k < subPages; ++k) {
        p[k * 512] = 0xFE;
        p[k * 512 + 1] = 0xFC;
        p[k * 512 + 2] = 0x01;
        p[k * 512 + 3] = 0x00;
    }
    u32 n = 0;
    for (u32 b : listed) {
        const bool in = unlockedPart ? b >= l.unlocked && b < l.rbaStart : b < l.unlocked;
        if (!in || n == subPages * 127)
            continue;
        const std::size_t at = (n / 127) * 512 + 4 + (n % 127) * 4;
        PutLE16(p, at, b);
        PutLE16(p, at + 2, c.pages.remap.at(b) - l.rbaStart);
        ++n;
    }
    return p;
}

inline Bytes EpiaPage(const Epia& e, const SchemeGeometry& g) {
    Bytes p(g.PageBytes(), 0xFF);
    for (u32 k = 0; k < 4; ++k) {
        p[k] = u8(e.id >> (8 * k));
        p[4 + k] = u8(e.size >> (8 * k));
    }
    auto text = [&](const std::string& t, bool present, std::size_t at) {
        if (!present)
            return;
        const std::size_t n = std::min<std::size_t>(t.size(), 252);
        std::copy_n(t.begin(), n, p.begin() + at);
        if (n < 252)
            p[at + n] = 0x00;
    };
    text(e.inf1, e.hasInf1, 8);
    text(e.inf2, e.hasInf2, 8 + 252);
    return p;
}

// A generated page with its spare bytes by page size, exchanged when due. `listed` is the
// socket's bad blocks in table order; `parti` the partition page's main area.
inline Bytes Page(Kind kind, const SchemeGeometry& g, const Layout& l, const std::vector<u32>& listed,
                  const Choice6& c, const Bytes& parti, const Epia& e, bool exchange) {
    Bytes p;
    switch (kind) {
    case kUpcb:
        p = Pcb("ULOCKPCH", c.control[3], g);
        break;
    case kUpcb2:
        p = Pcb("ULOCKPCH", c.control[2], g);
        break;
    case kLpcb:
        p = Pcb("LOCKPCHD", c.control[5], g);
        break;
    case kParti:
        p = parti;
        p.resize(g.PageBytes(), 0xFF);
        break;
    case kUbmp:
    case kLbmp:
        p = SubPageMap(kind == kUbmp, g, l, listed, c);
        break;
    case kEpia:
        p = EpiaPage(e, g);
        break;
    }
    const u32 main = g.MainBytes();
    if (g.mainWords == 512 && g.widthBits == 8 && kind != kParti) {
        // The code itself is checked against its definition on its own (EccGenTest).
        EccGen3(p.data(), false);
        Bytes spare;
        if (kind == kUpcb || kind == kLpcb || kind == kUbmp) {
            const u32 address = kind == kUpcb   ? l.rbaStart * g.pagesPerBlock
                                : kind == kLpcb ? (g.blocks - 1) * g.pagesPerBlock
                                                : l.rbaStart * g.pagesPerBlock + 2;
            spare = {u8(address), u8(address >> 8), u8(address >> 16)};
        }
        for (u8 v : {0xFE, 0xFF, 0xFF, int(ecc_gen[0]), int(ecc_gen[1]), int(ecc_gen[2]), 0x00, 0x00, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF})
            spare.push_back(v);
        std::copy(spare.begin(), spare.end(), p.begin() + main);
    } else if (g.mainWords == 512 && g.widthBits == 16) {
        p[main + 5] = 0xFE;
        p[main + 21] = 0xFE;
    } else if (g.mainWords != 512) {
        p[main + 5] = 0xFE;
    }
    if (exchange)
        xsrmodel::Swap(p);
    return p;
}

// One sector of a composed page: bytes `from`..+511 of `src` (null: erased) with `slice`'s
// first 16 spare bytes, and the sector's complemented code in slice bytes 8-10.
inline void PutSector(Bytes& out, u32 s, const Bytes* src, u32 from, const Bytes* slice,
                      const SchemeGeometry& g) {
    const u32 main = g.MainBytes();
    if (!src)
        return;
    std::copy_n(src->begin() + from, 512, out.begin() + s * 512);
    std::copy_n(slice->begin() + main, 16, out.begin() + main + s * 16);
    u8 code[3];
    EccGen_S(out.data() + s * 512, code);
    std::copy_n(code, 3, out.begin() + main + s * 16 + 8);
}

// [a, a, b, b] with slices from `slices` (null: each sector's own page).
inline Bytes Composed(const Bytes& a, const Bytes* b, const Bytes* slices, const SchemeGeometry& g) {
    Bytes p = Blank(g);
    for (u32 s = 0; s < 4; ++s) {
        const Bytes* src = s < 2 ? &a : b;
        PutSector(p, s, src, 0, slices ? slices : src, g);
    }
    return p;
}

inline Bytes MapPage(const Bytes& m, const SchemeGeometry& g) {
    Bytes p = Blank(g);
    for (u32 s = 0; s < 4; ++s)
        PutSector(p, s, &m, s < 2 ? 0 : 512, &m, g);
    return p;
}

// What control block d hands out on page `page`.
inline Bytes ControlPage(u32 d, u32 page, const SchemeGeometry& g, const Layout& l,
                         const std::vector<u32>& listed, const Bytes& parti, const Epia& e, bool exchange) {
    const std::set<u32> bad(listed.begin(), listed.end());
    const Choice6 c = xsrmodel::Choose6(bad, l, g.blocks);
    auto model = [&](Kind k) { return Page(k, g, l, listed, c, parti, e, exchange); };
    if (g.mainWords == 512 && g.widthBits == 8) {
        if (d == 2)
            return page < 2 ? model(kUpcb) : page < 4 ? Blank(g) : model(kUbmp);
        if (d == 4)
            return page < 2 ? model(kLpcb) : page < 4 ? model(kParti) : model(kLbmp);
        return Blank(g);
    }
    if (g.mainWords == 512) {
        using xsrmodel::Doubled;
        if (d == 2)
            return page == 0                ? Doubled(model(kUpcb))
                   : page == 2 || page == 3 ? Doubled(model(kUbmp))
                                            : Blank(g);
        if (d == 4)
            return page == 0   ? Doubled(model(kLpcb))
                   : page == 1 ? Doubled(model(kParti))
                   : page < 4  ? Doubled(model(kLbmp))
                               : Blank(g);
        return Blank(g);
    }
    const bool epia = g.mainWords == 2048;
    if ((d == 2 || (d == 3 && epia)) && page == 0) {
        if (!epia)
            return Composed(model(kUpcb), nullptr, nullptr, g);
        const Bytes upcb = model(kUpcb), e6 = model(kEpia);
        return Composed(d == 2 ? upcb : model(kUpcb2), &e6, &upcb, g);
    }
    if ((d == 2 || (d == 3 && epia)) && page == 1)
        return MapPage(model(kUbmp), g);
    if (d == 4 && page == 0) {
        const Bytes p = model(kParti);
        return Composed(model(kLpcb), &p, nullptr, g);
    }
    if (d == 4 && page == 1)
        return MapPage(model(kLbmp), g);
    return Blank(g);
}

} // namespace gbbm22model
