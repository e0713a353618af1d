// The fixed reserve-area schemes on the scheme bench: a run that stops short of the
// read-back (the windows reach the table blocks far past the image's data), the host's
// view of an image that long, and the table pages as each scheme's format defines them,
// built here from the fields and sealed with the named check codes.
#pragma once

#include "ByteOrder.h"
#include "badblock/EccGen.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "support/PartitionResults.h"
#include "support/SchemeHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace rsvtest {

using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using Bytes = std::vector<u8>;
using Pairs = std::vector<std::pair<u32, u32>>;

// The scheme with `dataBlocks` blocks of pattern image; the host says the image is
// `reach` blocks long, its windows go that far, and the blocks between are deselected,
// so only the data blocks and the scheme's table blocks get pages.
inline SchemeSetup ReserveSetup(u32 id, const SchemeGeometry& g, u32 dataBlocks, u32 reach) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry = g;
    s.image = bbtest::PatternImage(g, dataBlocks);
    s.walkBlocks = reach;
    const u64 bytes = u64(reach) * g.BlockBytes();
    s.configureHost = [dataBlocks, reach, bytes](sim::Host& h) {
        h.SetInfoString(18, std::to_string(bytes));
        for (u32 b = dataBlocks; b < reach; ++b)
            h.SectorSelectSet(SELECT_MAP_PROGRAM, b, false);
        h.SectorSelectCommit();
    };
    return s;
}

// The scheme with a whole image reaching its tables, on blocks of one page (the refused-
// memory sweep sets the host up afresh, so the image itself must be long enough).
inline SchemeSetup WholeImageSetup(u32 id, u32 blocks) {
    SchemeSetup s;
    s.uniqueId = id;
    s.geometry.pagesPerBlock = 1;
    s.image = bbtest::PatternImage(s.geometry, blocks);
    return s;
}

// The host lets every failed socket go on, so its pages are still handed out.
inline SchemeSetup GoOn(SchemeSetup s) {
    const auto base = s.configureHost;
    s.configureHost = [base](sim::Host& h) {
        base(h);
        h.SetMisComparePolicy(sim::Host::MisComparePolicy::Continue);
    };
    return s;
}

// Initialize, then per set of devices power-up, translation, erase, program and
// power-down; the last set's result. No read-back.
inline SchemeRunResult RunSets(const SchemeSetup& s, const std::vector<SchemeDevices>& sets) {
    SchemeHarness h(s);
    if (h.Initialize())
        for (const SchemeDevices& d : sets) {
            if (!h.PowerUp(d))
                break;
            h.Translate();
            h.Erase();
            h.Program();
            h.PowerDown();
        }
    return h.Finish();
}
inline SchemeRunResult RunOnce(const SchemeSetup& s, const SchemeDevices& d) {
    return RunSets(s, {d});
}

// Per socket index the listed bad blocks.
inline SchemeDevices Bad(std::vector<u32> s0, std::vector<u32> s1 = {}, std::vector<u32> s2 = {},
                         std::vector<u32> s3 = {}) {
    SchemeDevices d;
    d.badBlocks = {{std::move(s0), std::move(s1), std::move(s2), std::move(s3)}};
    return d;
}
inline std::vector<u32> Range(u32 first, u32 last) {
    std::vector<u32> v;
    for (u32 b = first; b <= last; ++b)
        v.push_back(b);
    return v;
}

// Fields most significant byte first from byte 0 of the main area (signature, count,
// next, pairs), the rest 0x00, spare 0xFF; each sector's chunk bytes 9-15 the BCH-4 code
// of the sector and chunk bytes 0-8 (bch13: the GF(2^13) code of the sector and nine 0xFF).
inline Bytes BigEndianPage(const SchemeGeometry& g, u32 count, u32 next, const Pairs& pairs, bool bch13) {
    const u32 main = g.MainBytes();
    Bytes page(g.PageBytes(), 0x00);
    std::fill(page.begin() + main, page.end(), 0xFF);
    StoreBE32(page.data(), 0x8192A5A7);
    StoreBE32(page.data() + 4, count);
    StoreBE32(page.data() + 8, next);
    u32 at = 12;
    for (const auto& [bad, rep] : pairs) {
        StoreBE32(page.data() + at, bad);
        StoreBE32(page.data() + at + 4, rep);
        at += 8;
    }
    for (u32 s = 0; s < main / 512; ++s) {
        u8 msg[521];
        std::memcpy(msg, page.data() + 512 * s, 512);
        u8* chunk = page.data() + main + 16 * s;
        if (bch13) {
            std::memset(msg + 512, 0xFF, 9);
            Rba4BcmSectorCode(msg, chunk + 9);
        } else {
            std::memcpy(msg + 512, chunk, 9);
            nand_calculate_ecc_BRCM(msg, chunk + 9);
        }
    }
    return page;
}
// The empty table, sealed the same way: the LGE schemes' filler page.
inline Bytes Bch4Filler(const SchemeGeometry& g) {
    Bytes page(g.PageBytes(), 0x00);
    std::fill(page.begin() + g.MainBytes(), page.end(), 0xFF);
    for (u32 s = 0; s < g.MainBytes() / 512; ++s) {
        const u8 code[] = {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};
        std::copy(code, code + 7, page.begin() + g.MainBytes() + 16 * s + 9);
    }
    return page;
}

// Scheme 277's page: the little-endian stream (A6 A5 92 81, count, next, pairs, zeros) in
// 528-byte chunks of 512 stream bytes, six 0xFF and the Reed-Solomon parity; 0x00 behind.
inline Bytes ChunkPage(const SchemeGeometry& g, u32 count, u32 next, const Pairs& pairs) {
    const u32 chunks = (g.MainBytes() + 511) / 512;
    Bytes stream(512 * chunks, 0x00);
    StoreLE32(stream.data(), 0x8192A5A6);
    StoreLE32(stream.data() + 4, count);
    StoreLE32(stream.data() + 8, next);
    u32 at = 12;
    for (const auto& [bad, rep] : pairs) {
        StoreLE32(stream.data() + at, bad);
        StoreLE32(stream.data() + at + 4, rep);
        at += 8;
    }
    Bytes page(g.PageBytes(), 0x00);
    for (u32 c = 0; c < chunks; ++c) {
        u8* chunk = page.data() + 528 * c;
        std::copy_n(stream.begin() + 512 * c, 512, chunk);
        std::memset(chunk + 512, 0xFF, 6);
        Rs528ChunkParity(chunk, chunk + 512);
    }
    return page;
}
// Scheme 277's filler page, from the published parity of an all-zero chunk.
inline Bytes ChunkFiller(const SchemeGeometry& g) {
    Bytes page(g.PageBytes(), 0x00);
    const u8 parity[] = {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};
    for (u32 c = 0; c < (g.MainBytes() + 511) / 512; ++c) {
        std::memset(page.data() + 528 * c + 512, 0xFF, 6);
        std::copy(parity, parity + 10, page.begin() + 528 * c + 518);
    }
    return page;
}

// Scheme 218's page: 0xFF with 81 7E, the count and the pairs low byte first, the Hamming
// code of main bytes 0-511 at spare 6-8.
inline Bytes HyundaiPage(const SchemeGeometry& g, u32 count, const Pairs& pairs) {
    Bytes page(g.PageBytes(), 0xFF);
    page[0] = 0x81;
    page[1] = 0x7E;
    StoreLE16(page.data() + 2, u16(count));
    u32 at = 4;
    for (const auto& [bad, rep] : pairs) {
        StoreLE16(page.data() + at, u16(bad));
        StoreLE16(page.data() + at + 2, u16(rep));
        at += 4;
    }
    EccGen_S(page.data(), page.data() + g.MainBytes() + 6);
    return page;
}

// Socket s's page `page` of logical block blk as handed out.
inline Bytes Got(const SchemeRunResult& r, unsigned s, u32 blk, u32 page) {
    return r.sockets[s].Received(blk, page);
}

inline bool Unmapped(const SchemeRunResult& r, unsigned s, u32 blk) {
    return r.sockets[s].placement.at(blk) == 0xFFFFFFFF;
}

} // namespace rsvtest
