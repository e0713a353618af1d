// The pages the replacement-map schemes write, modelled from their layouts for the scheme
// bench and the nandhost jobs alike: the "File System style" page 0 of block 0 and the
// Windows CE style BBFI table area.
#pragma once

#include "ByteOrder.h"
#include "Types.h"
#include "badblock/EccGen.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace bbtest {

// The image's first 8 bytes, each (bad, replacement) pair as two 16-bit fields, then 0xFF.
inline std::vector<u8> FsPage0(const std::vector<u8>& imagePage,
                               const std::vector<std::pair<u16, u16>>& pairs, bool bigEndian = false) {
    std::vector<u8> p(imagePage.size(), 0xFF);
    std::copy(imagePage.begin(), imagePage.begin() + 8, p.begin());
    u8* at = p.data() + 8;
    for (const auto& [bad, repl] : pairs) {
        (bigEndian ? StoreBE16 : StoreLE16)(at, bad);
        (bigEndian ? StoreBE16 : StoreLE16)(at + 2, repl);
        at += 4;
    }
    return p;
}

struct BbfiGeometry {
    u32 mainWords, spareWords, wordBytes, pagesPerBlock, blocks;
    u32 PageBytes() const { return (mainWords + spareWords) * wordBytes; }
};

// The table area (pages 1 to N - 1 of the table block): slot 0 the count, block j's slot
// j + 1 + (j + 1) / P * S its replacement or 0xFFFF, low byte first; each completed run of
// P + S slots gets the page-0 spare copy in its spare slots, bytes 8-10 the 512-byte code of
// the bytes that begin P words before the copy.
inline std::vector<u8> BbfiTable(const BbfiGeometry& g, const std::map<u32, u16>& repl, u16 count,
                                 const std::vector<u8>& spareCopy) {
    const u32 P = g.mainWords, S = g.spareWords;
    std::vector<u8> area(std::size_t(g.pagesPerBlock - 1) * g.PageBytes(), 0xFF);
    StoreLE16(&area[0], count);
    for (u32 j = 0; j < g.blocks; ++j) {
        const auto it = repl.find(j);
        StoreLE16(&area[2 * (j + 1 + (j + 1) / P * S)], it == repl.end() ? 0xFFFF : it->second);
    }
    for (u32 run = 0; (run + 1) * P <= g.blocks + 1; ++run) {
        u8* copy = &area[2 * (run * (P + S) + P)];
        std::copy(spareCopy.begin(), spareCopy.end(), copy);
        make_ecc_512(copy - P * g.wordBytes);
        std::copy(ecc_gen, ecc_gen + 3, copy + 8);
    }
    return area;
}

} // namespace bbtest
