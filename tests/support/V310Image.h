// A small IM file for the V310 scheme, built by the tests from the file's own layout:
// block 0 page 0 the 48-byte header and the boot table at byte 64, the image table from
// page 1, the control information from page 2 (each counted over main areas only); the CBR count at byte 20
// of the CBR image's first page; each file-system region a header (twelve words) and its entry list at the
// start of its first block. Every other byte is a pattern of (block, page, byte) with spare byte 0 kept 0xFF,
// so the re-mark check reads image pages as good. Fields are little-endian in the byte stream; a 16-bit
// device's image holds the stream as words with their two bytes exchanged.
#pragma once

#include "support/SchemeHarnessTypes.h"

#include <cstdint>
#include <vector>

namespace v310 {

using Bytes = std::vector<std::uint8_t>;

struct Image {
    std::uint32_t start = 0, blocks = 0, flags = 0, limit = 0;
};

struct Region {
    std::uint32_t lead = 1, groups = 1, tableBlocks = 0, firstCursor = 0, dataBytes = 0;
    std::vector<std::uint32_t> entries;    // physical block << 8 | group
    std::uint32_t entryCount = 0xFFFFFFFF; // the header's count; default entries.size()
};

struct Layout {
    std::vector<Image> boot;
    std::vector<Image> images; // code images, then file-system images (flag 0x04 on the first)
    std::vector<std::uint32_t> phyBlkIdx;
    std::uint32_t normalCbr = 1;
    // Regions of the file-system images, in image order.
    std::vector<std::vector<Region>> regions;
    std::uint16_t fdmVer = 0x500, eccVer = 3;
    std::uint32_t featureSet = 0, imexVer = 1;
    std::uint32_t ctrlSize = 0xFFFFFFFF; // the control information's size; default phyBlkIdx.size()
    std::uint16_t bootCount = 0xFFFF, imageCount = 0xFFFF;
};

constexpr std::uint32_t kBootTable = 64;

inline std::uint8_t PatternByte(std::uint32_t blk, std::uint32_t page, std::uint32_t at) {
    return std::uint8_t((blk * 131 + page * 29 + at * 7 + (at >> 8)) ^ 0x5A);
}

inline void Put32(Bytes& img, std::uint64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        img[at + i] = std::uint8_t(v >> (8 * i));
}
inline void Put16(Bytes& img, std::uint64_t at, std::uint16_t v) {
    img[at] = std::uint8_t(v);
    img[at + 1] = std::uint8_t(v >> 8);
}

// Byte offset in the image of main-area byte n, counted over main areas only from the start.
inline std::uint64_t MainOffset(const bbtest::SchemeGeometry& g, std::uint64_t n) {
    return (n / g.MainBytes()) * g.PageBytes() + n % g.MainBytes();
}

// The page byte that sector format puts where the engine looks for a bad-block mark in
// what it programs (byte `main bytes` of the page): it must stay 0xFF.
inline std::uint32_t MarkSource(const bbtest::SchemeGeometry& g) {
    const std::uint32_t n = g.MainBytes() / 528, at = g.MainBytes() % 528;
    return at < 512 ? 512 * n + at : g.MainBytes() + 16 * n + (at - 512);
}

inline Bytes Build(const Layout& l, const bbtest::SchemeGeometry& g, std::uint32_t blocks) {
    const std::uint32_t pageBytes = g.PageBytes(), mainBytes = g.MainBytes();
    Bytes img(std::uint64_t(blocks) * g.BlockBytes());
    for (std::uint32_t b = 0; b < blocks; ++b)
        for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            const std::uint64_t at = (std::uint64_t(b) * g.pagesPerBlock + p) * pageBytes;
            for (std::uint32_t i = 0; i < pageBytes; ++i)
                img[at + i] = PatternByte(b, p, i);
            img[at + mainBytes] = 0xFF;
            img[at + MarkSource(g)] = 0xFF;
        }
    // Header and tables in block 0 (the dummy block, never programmed from the image).
    std::fill(img.begin(), img.begin() + 3 * pageBytes, 0);
    Put16(img, 0, std::uint16_t(mainBytes));
    Put16(img, 2, std::uint16_t(g.pagesPerBlock * mainBytes / 1024));
    img[8] = g.widthBits;
    img[9] = std::uint8_t(l.featureSet);
    img[10] = std::uint8_t(l.featureSet >> 8);
    img[11] = std::uint8_t(l.featureSet >> 16);
    Put16(img, 12, l.fdmVer);
    Put16(img, 14, l.eccVer);
    Put32(img, 16, l.imexVer);
    Put32(img, 32, kBootTable);
    Put32(img, 36, pageBytes);     // page 1
    Put32(img, 40, 2 * pageBytes); // page 2
    Put16(img, 44, l.bootCount != 0xFFFF ? l.bootCount : std::uint16_t(l.boot.size()));
    Put16(img, 46, l.imageCount != 0xFFFF ? l.imageCount : std::uint16_t(l.images.size()));
    auto table = [&](std::uint64_t at, const std::vector<Image>& t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            Put32(img, MainOffset(g, at + 16 * i), t[i].start);
            Put32(img, MainOffset(g, at + 16 * i + 4), t[i].blocks);
            Put32(img, MainOffset(g, at + 16 * i + 8), t[i].flags);
            Put32(img, MainOffset(g, at + 16 * i + 12), t[i].limit);
        }
    };
    table(kBootTable, l.boot);
    table(mainBytes, l.images);
    const std::uint32_t size = l.ctrlSize != 0xFFFFFFFF ? l.ctrlSize : std::uint32_t(l.phyBlkIdx.size());
    Put32(img, MainOffset(g, 2 * mainBytes), size);
    for (std::size_t i = 0; i < l.phyBlkIdx.size(); ++i)
        Put32(img, MainOffset(g, 2 * mainBytes + 4 + 4 * i), l.phyBlkIdx[i]);
    // The CBR count.
    std::size_t codeImages = 0;
    while (codeImages < l.images.size() && !(l.images[codeImages].flags & 0x04))
        ++codeImages;
    if (codeImages)
        Put32(img, std::uint64_t(l.images[0].start) * g.BlockBytes() + 20, l.normalCbr);
    for (std::size_t f = 0; f < l.regions.size() && codeImages + f < l.images.size(); ++f) {
        std::uint64_t b = l.images[codeImages + f].start;
        const std::uint64_t blockData = std::uint64_t(g.pagesPerBlock) * mainBytes;
        for (const Region& r : l.regions[f]) {
            const std::uint64_t at = b * g.BlockBytes();
            const std::uint32_t count =
                r.entryCount != 0xFFFFFFFF ? r.entryCount : std::uint32_t(r.entries.size());
            const std::uint32_t words[12] = {
                r.lead, r.groups, count, r.tableBlocks, 0, r.firstCursor, 0, r.dataBytes, 0, 0, 0, 0};
            for (int w = 0; w < 12; ++w)
                Put32(img, at + 4 * w, words[w]);
            for (std::size_t e = 0; e < r.entries.size(); ++e)
                Put32(img, at + 48 + 4 * e, r.entries[e]);
            b += r.lead + (r.dataBytes + blockData - 1) / blockData + r.tableBlocks;
        }
    }
    if (g.widthBits == 16)
        for (std::size_t i = 0; i + 1 < img.size(); i += 2)
            std::swap(img[i], img[i + 1]);
    return img;
}

// Page `page` of image block `blk`, main then spare, as the image stores it.
inline Bytes ImagePage(const Bytes& img, const bbtest::SchemeGeometry& g, std::uint32_t blk,
                       std::uint32_t page) {
    const std::uint64_t at = (std::uint64_t(blk) * g.pagesPerBlock + page) * g.PageBytes();
    return Bytes(img.begin() + at, img.begin() + at + g.PageBytes());
}

// The controller's sector format of an image page: sector n is main bytes 512n.. and
// spare bytes 16n..; bytes after the last whole sector 0xFF.
inline Bytes SectorFormat(const Bytes& page, std::uint32_t mainBytes) {
    Bytes out(page.size(), 0xFF);
    const std::uint32_t spare = std::uint32_t(page.size()) - mainBytes;
    std::uint32_t sectors = std::uint32_t(page.size()) / 528;
    if (sectors > spare / 16)
        sectors = spare / 16;
    if (sectors > mainBytes / 512)
        sectors = mainBytes / 512;
    for (std::uint32_t n = 0; n < sectors; ++n) {
        std::copy(page.begin() + 512 * n, page.begin() + 512 * n + 512, out.begin() + 528 * n);
        std::copy(page.begin() + mainBytes + 16 * n, page.begin() + mainBytes + 16 * n + 16,
                  out.begin() + 528 * n + 512);
    }
    return out;
}

constexpr std::uint32_t kScheme = 232;

// The fixture image of the scheme's tests: boot images at 1-2 and 3; the CBR image at 4
// (four blocks in the file, 2 x 1 placed); a mapping-table image (0x01) at 8-9; a rotated
// one (0x40) at 10-13; one file-system image at 14: header block 14, data 15-16, table
// blocks 17-18, entries on physical 100-107. The block order skips physical 6.
inline Layout FixtureLayout() {
    Layout l;
    l.boot = {{1, 2, 0, 0}, {3, 1, 0, 0}};
    l.images = {{4, 4, 0, 0}, {8, 2, 0x01, 0}, {10, 4, 0x40, 0}, {14, 5, 0x04, 0}};
    for (std::uint32_t b = 1; b <= 60; ++b)
        if (b != 6)
            l.phyBlkIdx.push_back(b);
    l.normalCbr = 1;
    Region r;
    r.lead = 1;
    r.groups = 2;
    r.tableBlocks = 2;
    r.firstCursor = 0;
    r.dataBytes = 64 * 2048 + 2048;
    const std::uint32_t groups[8] = {0, 1, 0, 1, 0, 0, 1, 0};
    for (std::uint32_t e = 0; e < 8; ++e)
        r.entries.push_back((100 + e) << 8 | groups[e]);
    l.regions = {{r}};
    return l;
}

constexpr std::uint32_t kFixtureBlocks = 19;

inline bbtest::SchemeSetup FixtureSetup(const Layout& l, bbtest::SchemeGeometry g = {},
                                        std::uint32_t blocks = kFixtureBlocks) {
    bbtest::SchemeSetup s;
    s.uniqueId = kScheme;
    s.geometry = g;
    s.image = Build(l, g, blocks);
    s.configureHost = [](sim::Host& h) { h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue); };
    return s;
}

// Socket 0: physical 1 (in boot image 0); socket 1: 4 (a CBR primary); socket 2: 100
// (a table block's entry); socket 3: 2047 (the last block).
inline bbtest::SchemeDevices FixtureDevices() {
    bbtest::SchemeDevices d;
    d.badBlocks = {{{1}, {4}, {100}, {2047}}};
    return d;
}

} // namespace v310
